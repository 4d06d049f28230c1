// Dialogs shown without a nested event loop: open() and await, never exec(). A nested loop
// lets anything run meanwhile (a route change, a second click, a close) under a caller that
// is still inside its handler.
#pragma once

#include <QCoro/QCoroTask>
#include <QList>
#include <QUrl>

#include <optional>

class QDialog;
class QFileDialog;
class QObject;
class QWidget;

namespace tessaro {

// Opens `dialog` window-modally and completes with its result code once it closes; a dialog
// destroyed before it closes counts as rejected. With an `owner` (the widget or object the
// caller works for), nothing comes back when that owner was destroyed meanwhile: the caller
// must then stop without touching it.
QCoro::Task<std::optional<int>> awaitDialog(QDialog* dialog, QObject* owner = nullptr);

// Shows a file panel set up by the caller the same way, and deletes it once it closes: the
// chosen addresses, none when it was cancelled, or when it or `parent` went away meanwhile.
QCoro::Task<QList<QUrl>> runFilePanel(QFileDialog* panel, QWidget* parent);

}  // namespace tessaro
