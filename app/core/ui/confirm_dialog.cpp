/*
 * Shows a confirm sheet and suspends the coroutine until it is answered, giving true only for a
 * result that reads as true. When no sheet comes back the answer is no.
 */
#include "core/ui/confirm_dialog.h"

#include "core/ui/kv_overlay.h"
#include "l10n/settings_strings.h"

#include <QVariant>

namespace tessaro {

QCoro::Task<bool> confirmDialog(QWidget* context, QString title, QString message, std::optional<QString> confirmLabel) {
    KvSheet* sheet = showKvConfirmDialog(context, title, message, st("cancel"), confirmLabel.value_or(st("confirm")));
    if (!sheet) co_return false;
    auto future = sheet->result();
    const QVariant result = co_await future;
    // An empty QVariant converts to false, so a result without a value counts as no.
    co_return result.toBool();
}

QCoro::Task<bool> confirmDialogOf(QWidget* context, std::function<QString()> title, std::function<QString()> message,
                                  std::function<QString()> confirmLabel) {
    // An empty std::function throws when called, so the default goes in before the texts are
    // handed over.
    if (!confirmLabel) confirmLabel = [] { return st("confirm"); };
    KvSheet* sheet = showKvConfirmDialog(
        context, KvConfirmTexts{title, message, [] { return st("cancel"); }, confirmLabel});
    if (!sheet) co_return false;
    auto future = sheet->result();
    const QVariant result = co_await future;
    co_return result.toBool();
}

}  // namespace tessaro
