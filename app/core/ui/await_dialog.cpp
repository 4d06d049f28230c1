#include "core/ui/await_dialog.h"

#include "toolkit/async/future.h"

#include <QDialog>
#include <QPointer>

namespace tessaro {

QCoro::Task<std::optional<int>> awaitDialog(QDialog* dialog, QObject* owner) {
    const bool owned = owner != nullptr;
    QPointer<QObject> guard(owner);
    tk::Completer<int> closed;
    QObject::connect(dialog, &QDialog::finished, dialog, [closed](int code) mutable {
        if (!closed.isCompleted()) closed.complete(code);
    });
    QObject::connect(dialog, &QObject::destroyed, [closed]() mutable {
        if (!closed.isCompleted()) closed.complete(QDialog::Rejected);
    });
    dialog->open();
    tk::Future<int> result = closed.future();
    const int code = co_await result;
    if (owned && !guard) co_return std::nullopt;
    co_return code;
}

}  // namespace tessaro
