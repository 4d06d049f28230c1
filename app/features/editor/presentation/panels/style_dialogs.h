// The name dialogs of the meta bar: save the layer's style under a name, or
// rename the layer. Both finish once the dialog has closed and its write has
// been started (saving awaits the styles list's write).
#pragma once

#include "features/editor/application/layer_panel_ctx.h"
#include "features/editor/application/user_styles.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

namespace tessaro {

// A Kv dialog with a focused field: Done (the default, also Return) gives the
// text as typed, Cancel or any other dismissal gives none. Title and placeholder
// (none when empty) are read again at each change of the language.
QCoro::Task<std::optional<QString>> kitNameDialog(QWidget* context, std::function<QString()> title, QString initial,
                                                  std::function<QString()> placeholder);

QCoro::Task<> saveStyleDialog(QWidget* context, LayerPanelCtx ctx, LayerPtr layer, UserStyles& styles);
QCoro::Task<> renameLayerDialog(QWidget* context, LayerPanelCtx ctx, LayerPtr layer);

}  // namespace tessaro
