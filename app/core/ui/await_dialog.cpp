#include "core/ui/await_dialog.h"

#include <QCoro/QCoroFuture>
#include <QDialog>
#include <QFileDialog>
#include <QPointer>
#include <QPromise>

#include <memory>

namespace tessaro {

QCoro::Task<std::optional<int>> awaitDialog(QDialog* dialog, QObject* owner) {
    const bool owned = owner != nullptr;
    QPointer<QObject> guard(owner);
    // Resumed through the event loop (a future watcher), not the app Scheduler: a dialog is
    // answered by a person, and tests that drive a fake Scheduler must still see it close.
    auto promise = std::make_shared<QPromise<int>>();
    promise->start();
    auto end = [promise](int code) {
        if (promise->future().isFinished()) return;
        promise->addResult(code);
        promise->finish();
    };
    QObject::connect(dialog, &QDialog::finished, dialog, end);
    QObject::connect(dialog, &QObject::destroyed, [end] { end(QDialog::Rejected); });
    dialog->open();
    QFuture<int> result = promise->future();
    const int code = co_await result;
    if (owned && !guard) co_return std::nullopt;
    co_return code;
}

QCoro::Task<QList<QUrl>> runFilePanel(QFileDialog* panel, QWidget* parent) {
    QPointer<QFileDialog> dialog(panel);
    QCoro::Task<std::optional<int>> closing = awaitDialog(panel, parent);
    const std::optional<int> closed = co_await std::move(closing);
    QList<QUrl> chosen;
    if (!dialog) co_return chosen;
    if (closed.value_or(QDialog::Rejected) == QDialog::Accepted) chosen = dialog->selectedUrls();
    dialog->deleteLater();
    co_return chosen;
}

}  // namespace tessaro
