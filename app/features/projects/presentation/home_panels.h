// The system panels the home screen and its sheets open (file, folder, save), without a
// nested event loop, and the small form pieces its sheets share.
#pragma once

#include <QCoro/QCoroTask>
#include <QLabel>
#include <QLineEdit>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>
#include <string>

namespace tessaro {

enum class HomePanel { openFile, openPackage, folder, save };

// Answers a panel in place of the system's (tests, automation); empty: the real panels.
using HomePanelAnswer = std::function<std::optional<std::string>(HomePanel, const QString& titleOrName)>;
void setHomePanelAnswer(HomePanelAnswer answer);

// The chosen local path, or none when cancelled. `text` is the title (open, folder) or the
// suggested file name (save).
QCoro::Task<std::optional<std::string>> openHomePanel(HomePanel kind, QString text, QWidget* parent);

// A labelled one-line field of the sheets: the label above, the hint inside.
class HomeField : public QWidget {
public:
    HomeField(const QString& label, const QString& hint, const QString& text = {}, QWidget* parent = nullptr);
    QLineEdit* edit() const { return edit_; }
    QString text() const { return edit_->text(); }
    void setText(const QString& t) { edit_->setText(t); }
    // Reads label and hint (each when given) again at every change of the language.
    void follow(std::function<QString()> label, std::function<QString()> hint = {});

private:
    QLineEdit* edit_;
    QLabel* label_ = nullptr;
};

// A label in a kit text style ("caption" muted, "body", "label", "title", "display", "mono")
// whose colour follows the theme.
QLabel* homeLabel(const QString& text, const char* style = "caption", QWidget* parent = nullptr);
// Gives a label a colour of its own (errors, success).
void setHomeLabelColor(QLabel* label, QColor color);

}  // namespace tessaro
