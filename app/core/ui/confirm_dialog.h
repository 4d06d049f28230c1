// A yes-or-no question over the window, shared by the settings sections and the account's.
#pragma once

#include <QCoro/QCoroTask>
#include <QString>

#include <functional>
#include <optional>

class QWidget;

namespace tessaro {

// Yes or no over the window; a click on the barrier answers no.
QCoro::Task<bool> confirmDialog(QWidget* context, QString title, QString message,
                                std::optional<QString> confirmLabel = std::nullopt);
// The same with texts read again at each change of the language; no confirm label: "Confirm".
QCoro::Task<bool> confirmDialogOf(QWidget* context, std::function<QString()> title, std::function<QString()> message,
                                  std::function<QString()> confirmLabel);

}  // namespace tessaro
