/*
 * Both layer dialogs get their name from kitNameDialog, a coroutine that shows a sheet, suspends
 * until it closes and returns the text. An empty optional means the sheet was dismissed and ends
 * the flow without a write, whereas an empty string counts as a given name and goes on. The
 * project may change during the wait, so afterwards the layer is looked up or addressed by its id.
 */
#include "features/editor/presentation/panels/style_dialogs.h"

#include <functional>

#include "core/app_log.h"
#include "core/theme/kv_scale.h"
#include "core/ui/kv_button.h"
#include "core/ui/kv_language.h"
#include "core/ui/kv_overlay.h"
#include "features/editor/application/look_editor_model.h"
#include "l10n/l10n.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPointer>
#include <QVBoxLayout>

namespace tessaro {
namespace style_dialogs_impl {
namespace {

// A missing name, or one that is not a string, gives empty text, so a layer whose extra holds
// "name": 5 starts the dialog with a blank field.
std::string layerDisplayName(const Layer& layer) {
    const Json& extra = layer.extra();
    if (extra.is_object()) {
        auto it = extra.find("name");
        if (it != extra.end() && it->is_string()) return it->get<std::string>();
    }
    return {};
}

// Takes the future by value so that it lives in this coroutine's frame for the whole wait.
QCoro::Task<QVariant> awaitSheet(tk::Future<QVariant> f) { co_return co_await f; }

}  // namespace
}  // namespace style_dialogs_impl

QCoro::Task<std::optional<QString>> kitNameDialog(QWidget* context, std::function<QString()> title, QString initial,
                                                  std::function<QString()> placeholder) {
    std::function<QWidget*(KvSheet*)> builder = [initial, placeholder](KvSheet* sh) -> QWidget* {
        auto* box = new QWidget;
        auto* c = new QVBoxLayout(box);
        c->setContentsMargins(0, KvScale::ipx(10), 0, 0);
        auto* field = new QLineEdit(initial, box);
        field->setObjectName("name-dialog-field");
        if (placeholder) kvBindText(field, &QLineEdit::setPlaceholderText, placeholder);
        c->addWidget(field);
        auto* row = new QHBoxLayout;
        row->addStretch(1);
        auto* cancel = new KvButton(QString(), [sh] { sh->close(); }, KvButtonKind::ghost);
        kvBindText(cancel, &KvButton::setLabel, [] { return L10n::of().cancel(); });
        cancel->setObjectName("name-dialog-cancel");
        row->addWidget(cancel);
        // Closing with the text gives a valid QVariant even when the field is empty, while Cancel
        // closes without a value. The isValid() test after the wait tells the two apart.
        auto done = [sh, field] { sh->close(field->text()); };
        auto* ok = new KvButton(QString(), done);
        kvBindText(ok, &KvButton::setLabel, [] { return L10n::of().done(); });
        ok->setObjectName("name-dialog-done");
        row->addWidget(ok);
        QObject::connect(field, &QLineEdit::returnPressed, sh, done);
        c->addLayout(row);
        field->setFocus();
        return box;
    };
    KvSheet* sheet = showKvSheet(context, builder, {.titleOf = title});
    // A sheet that could not be shown counts as dismissed.
    if (!sheet) co_return std::nullopt;
    sheet->setObjectName("name-dialog");
    // Focus once the sheet is up: a field not yet shown cannot take it.
    if (auto* field = sheet->findChild<QLineEdit*>("name-dialog-field")) {
        field->activateWindow();
        field->setFocus(Qt::OtherFocusReason);
    }
    // The future is taken before the wait, and nothing after it touches the sheet, which has
    // closed by then.
    auto result = sheet->result();
    const QVariant v = co_await style_dialogs_impl::awaitSheet(std::move(result));
    if (!v.isValid()) co_return std::nullopt;
    co_return v.toString();
}

// styles is held by reference across the dialog and the write, so it must outlive both. layer must
// not be null, since its name is read at once.
QCoro::Task<> saveStyleDialog(QWidget* context, LayerPanelCtx ctx, LayerPtr layer, UserStyles& styles) {
    const QString initial = QString::fromStdString(style_dialogs_impl::layerDisplayName(*layer));
    std::function<QString()> title = [] { return L10n::of().edSaveStyle(); };
    std::function<QString()> hint = [] { return L10n::of().edStyleName(); };
    const auto name = co_await kitNameDialog(context, std::move(title), initial, std::move(hint));
    if (!name) co_return;
    // The layer as the project holds it now; the dialog's copy when it is gone.
    LayerPtr now = layer;
    if (const auto p = ctx.ctl().project()) {
        if (auto live = liveLayer(*p, layer->id())) now = live;
    }
    auto written = styles.add(name->toStdString(), *now);
    try {
        // A write that fails with a std::exception is logged and goes no further, so the awaiting
        // caller sees a normal finish.
        co_await written;
    } catch (const std::exception& e) {
        AppLog::write("saving a style failed: " + std::string(e.what()));
    }
}

QCoro::Task<> renameLayerDialog(QWidget* context, LayerPanelCtx ctx, LayerPtr layer) {
    const QString initial = QString::fromStdString(style_dialogs_impl::layerDisplayName(*layer));
    std::function<QString()> title = [] { return L10n::of().edRename(); };
    std::function<QString()> hint;
    const auto name = co_await kitNameDialog(context, std::move(title), initial, std::move(hint));
    if (!name) co_return;
    ctx.ctl().renameLayer(layer->id(), name->toStdString());
}

}  // namespace tessaro
