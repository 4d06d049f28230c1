/*
 * Asks the user for a file, folder or save path, and builds the labels and text fields used around
 * those questions. openHomePanel first consults the process-wide answer set by setHomePanelAnswer
 * and opens a dialog only when there is none; the caller awaits the result in either case. Labels
 * come from homeLabel as ThemedLabel objects that check their colour at each paint, and
 * setHomeLabelColor overrides that colour. HomeField combines such a label with a line edit.
 */
#include "features/projects/presentation/home_panels.h"

#include "core/ui/kv_language.h"

#include "core/ui/await_dialog.h"

#include "core/native_pickers.h"
#include "core/theme/kv_colors.h"
#include "core/theme/kv_scale.h"
#include "core/theme/kv_text.h"
#include "l10n/l10n.h"

#include <QFileDialog>
#include <QPointer>
#include <QVBoxLayout>

#include <QCoro/QCoroSignal>

namespace tessaro {
namespace home_panels_impl {
namespace {

HomePanelAnswer& panelAnswer() {
    // A function-local static is built on the first call, so the answer can be set at any point of
    // the program's start.
    static HomePanelAnswer a;
    return a;
}

}  // namespace
}  // namespace home_panels_impl

using namespace home_panels_impl;

void setHomePanelAnswer(HomePanelAnswer answer) { panelAnswer() = std::move(answer); }

QCoro::Task<std::optional<std::string>> openHomePanel(HomePanel kind, QString text, QWidget* parent) {
    // With an answer installed no dialog is created, and an empty optional from it means the same
    // as a cancelled panel.
    if (panelAnswer()) {
        auto answer = panelAnswer()(kind, text);
        co_return answer;
    }
    auto* dialog = new QFileDialog(parent);
    dialog->setObjectName(QStringLiteral("home-panel"));
    switch (kind) {
        case HomePanel::openFile:
        case HomePanel::openPackage:
            dialog->setWindowTitle(text);
            dialog->setFileMode(QFileDialog::ExistingFile);
            dialog->setAcceptMode(QFileDialog::AcceptOpen);
            if (kind == HomePanel::openPackage) dialog->setNameFilters(pickFilters(PickType::custom, {"tessaro"}));
            break;
        case HomePanel::folder:
            dialog->setWindowTitle(text);
            dialog->setFileMode(QFileDialog::Directory);
            dialog->setOption(QFileDialog::ShowDirsOnly, true);
            break;
        case HomePanel::save:
            dialog->setFileMode(QFileDialog::AnyFile);
            dialog->setAcceptMode(QFileDialog::AcceptSave);
            dialog->setNameFilters({L10n::of().pickProject() + QStringLiteral(" (*.tessaro)")});
            dialog->selectFile(text);
            break;
    }
    QCoro::Task<QList<QUrl>> running = runFilePanel(dialog, parent);
    const QList<QUrl> chosen = co_await std::move(running);
    // An empty list is a cancelled panel. Only the first URL counts, as each mode here asks for a
    // single path.
    if (chosen.isEmpty()) co_return std::nullopt;
    co_return xfilePath(chosen.first());
}

namespace home_panels_impl {
namespace {

// A label whose colour follows the theme (light and dark switch without rebuilding).
class ThemedLabel : public QLabel {
public:
    ThemedLabel(const QString& text, bool muted, QWidget* parent) : QLabel(text, parent), muted_(muted) {}
    // An explicit colour (red, green) replaces the theme's.
    void setFixed(QColor c) { fixed_ = c; }

protected:
    // The palette is written only when the colour differs, because setPalette schedules another
    // paint and an unconditional call would repaint without end. The base class then draws with
    // the colour just set.
    void paintEvent(QPaintEvent* e) override {
        const QColor want = fixed_.isValid() ? fixed_ : muted_ ? KvColors::textMuted() : KvColors::text();
        if (palette().color(QPalette::WindowText) != want) {
            QPalette pal = palette();
            pal.setColor(QPalette::WindowText, want);
            setPalette(pal);
        }
        QLabel::paintEvent(e);
    }

private:
    bool muted_;
    QColor fixed_;
};

}  // namespace
}  // namespace home_panels_impl

void setHomeLabelColor(QLabel* label, QColor color) {
    // A ThemedLabel must also remember the colour, or its next paint would put the theme's back.
    // For other labels the palette alone is enough.
    if (auto* t = dynamic_cast<home_panels_impl::ThemedLabel*>(label)) t->setFixed(color);
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, color);
    label->setPalette(pal);
}

// An unknown style name gets the caption font but the normal text colour, since only the exact
// name "caption" is muted.
QLabel* homeLabel(const QString& text, const char* style, QWidget* parent) {
    auto* label = new home_panels_impl::ThemedLabel(text, std::string(style) == "caption", parent);
    const std::string s = style;
    KvTextStyle st = s == "body" ? KvText::body() : s == "title" ? KvText::title() : s == "label" ? KvText::label()
                   : s == "mono" ? KvText::mono() : s == "display" ? KvText::display() : KvText::caption();
    label->setFont(st.font());
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, s == "caption" ? KvColors::textMuted() : KvColors::text());
    label->setPalette(pal);
    return label;
}

HomeField::HomeField(const QString& label, const QString& hint, const QString& text, QWidget* parent)
    : QWidget(parent) {
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(KvScale::ipx(4));
    // An empty label creates no widget and leaves label_ null, which is why follow tests it before
    // binding.
    if (!label.isEmpty()) v->addWidget(label_ = homeLabel(label));
    edit_ = new QLineEdit(text, this);
    edit_->setPlaceholderText(hint);
    edit_->setFont(KvText::body().font());
    edit_->setMinimumHeight(KvScale::ipx(36));
    edit_->setStyleSheet(QString("QLineEdit { background: %1; color: %2; border: 1px solid %3; border-radius: %4px;"
                                 " padding: 0 %5px; }")
                             .arg(KvColors::surfaceHigh().name(QColor::HexArgb), KvColors::text().name(QColor::HexArgb),
                                  KvColors::stroke().name(QColor::HexArgb))
                             .arg(KvScale::ipx(10))
                             .arg(KvScale::ipx(10)));
    v->addWidget(edit_);
}

void HomeField::follow(std::function<QString()> label, std::function<QString()> hint) {
    if (label && label_) kvBindText(label_, &QLabel::setText, std::move(label));
    if (hint) kvBindText(edit_, &QLineEdit::setPlaceholderText, std::move(hint));
}

}  // namespace tessaro
