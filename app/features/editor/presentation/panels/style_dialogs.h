// The name dialogs of the meta bar: save the layer's style under a name, or
// rename the layer. Both finish once the dialog has closed and its write has
// been started (saving awaits the styles list's write).
#pragma once

#include "features/editor/application/layer_panel_ctx.h"
#include "features/editor/application/user_styles.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QWidget>

#include <optional>

namespace tessaro {

// A Kv dialog with a focused field: Done (the default, also Return) gives the
// text as typed, Cancel or any other dismissal gives none.
QCoro::Task<std::optional<QString>> kitNameDialog(QWidget* context, QString title, QString initial,
                                                  std::optional<QString> placeholder);

QCoro::Task<> saveStyleDialog(QWidget* context, LayerPanelCtx ctx, LayerPtr layer, UserStyles& styles);
QCoro::Task<> renameLayerDialog(QWidget* context, LayerPanelCtx ctx, LayerPtr layer);

}  // namespace tessaro
