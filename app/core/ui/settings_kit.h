// The settings kit: the stateless building blocks every settings section is made of. Views
// take already localized texts and callbacks; none of them reads a preference or a provider.
#pragma once

#include <QIcon>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>
#include <vector>

#include "core/theme/kv_text.h"
#include "core/ui/kv_pressable.h"
#include "core/ui/lang_flag.h"

class QHBoxLayout;
class QVBoxLayout;
class QVariantAnimation;

namespace tessaro {

class Glass;
class KvSlider;
class KvSwitch;

QColor sDangerColor();   // 0xFFFF453A
QColor sSuccessColor();  // 0xFF32D74B
QColor sWarningColor();  // 0xFFFF9F0A

// A shown text: fixed, or read again from the string table on every language change, so the
// kit's views follow the interface language in place.
class SLabel {
public:
    SLabel() = default;
    SLabel(const QString& fixed) : fixed_(fixed) {}  // NOLINT: a plain text is a fixed label
    SLabel(const char* fixed) : fixed_(QString::fromUtf8(fixed)) {}  // NOLINT
    // Read through `read` now and again after each language change.
    static SLabel live(std::function<QString()> read) {
        SLabel l;
        l.read_ = std::move(read);
        return l;
    }
    QString text() const { return read_ ? read_() : fixed_; }
    bool isLive() const { return bool(read_); }
    bool isEmpty() const { return text().isEmpty(); }

private:
    QString fixed_;
    std::function<QString()> read_;
};
// The settings text of `key` (`st`), following the language.
SLabel sk(const QString& key);
// Runs `f` whenever a language change reaches `owner` (a widget passes it to its children,
// so a helper object below `owner` sees it); for texts that depend on a view's state.
void onLanguageChange(QObject* owner, std::function<void()> f);

// The rules, apart from the widgets.
// A chevron when asked; unasked, exactly for a tappable row without a trailing view.
bool sRowShowsChevron(bool hasOnTap, bool hasTrailing, std::optional<bool> chevron);
// Hairlines sit only between children.
int sGroupHairlines(int children);
// An obscured field is always one line; otherwise maxLines, never fewer than one.
int sFieldLines(bool obscure, int maxLines);
// The select's menu: 250 left and 6 up from the row's bottom-right corner, in global
// coordinates; the origin while the row has no size.
QPoint sSelectMenuAnchor(QPoint rowBottomRightGlobal, bool rowHasSize);

// One line of text in a kit style, painted, elided on the right; `style` is read at paint
// time so theme and scale changes show at once.
class SText : public QWidget {
public:
    SText(SLabel text, std::function<KvTextStyle()> style, QWidget* parent = nullptr);
    void setText(const SLabel& text);
    QString text() const { return text_; }
    void setUpper(bool upper);
    void setMaxWidth(double logical) { maxWidth_ = logical; updateGeometry(); }
    // Wrapped over as many lines as the width needs (footers, long captions).
    void setWrap(bool wrap);
    bool hasHeightForWidth() const override { return wrap_; }
    int heightForWidth(int w) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;
    void changeEvent(QEvent* e) override;

private:
    QString shown() const;
    QString text_;
    std::function<KvTextStyle()> style_;
    SLabel label_;
    bool upper_ = false;
    bool wrap_ = false;
    double maxWidth_ = 0;
};

// An icon painted in a colour of the moment.
class SIcon : public QWidget {
public:
    SIcon(const QIcon& icon, double size, std::function<QColor()> color, QWidget* parent = nullptr);
    void setIcon(const QIcon& icon) {
        icon_ = icon;
        update();
    }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QIcon icon_;
    double size_;
    std::function<QColor()> color_;
};

// A titled frosted panel of rows, hairlines between them, 18 below.
class SGroup : public QWidget {
public:
    SGroup(std::optional<SLabel> title, std::optional<SLabel> footer, std::vector<QWidget*> children,
           QWidget* parent = nullptr);
    int hairlineCount() const { return static_cast<int>(hairlines_.size()); }
    SText* titleText() const { return title_; }
    SText* footerText() const { return footer_; }

private:
    void relayout();
    SText* title_ = nullptr;
    SText* footer_ = nullptr;
    Glass* panel_ = nullptr;
    QVBoxLayout* outer_ = nullptr;
    QVBoxLayout* column_ = nullptr;
    std::vector<QWidget*> hairlines_;
};

class SRow : public KvPressable {
public:
    struct Options {
        SLabel title;
        std::optional<SLabel> subtitle{};
        QIcon icon{};
        QWidget* leading = nullptr;
        QWidget* trailing = nullptr;
        std::function<void()> onTap{};
        bool danger = false;
        std::optional<bool> chevron{};
    };
    explicit SRow(Options o, QWidget* parent = nullptr);
    bool showsChevron() const { return chevron_ != nullptr; }
    bool showsSubtitle() const { return subtitle_ != nullptr; }
    SText* titleText() const { return title_; }
    SText* subtitleText() const { return subtitle_; }
    void setTitle(const SLabel& t);
    void setSubtitle(const SLabel& t);
    // A row without an action is information: read as text, neither pressed nor reached by Tab.
    QAccessible::Role accessRole() const override { return inert_ ? QAccessible::StaticText : QAccessible::Button; }
    QStringList accessActions() const override { return inert_ ? QStringList() : KvPressable::accessActions(); }

protected:
    void changeEvent(QEvent* e) override;
    // An action given after construction makes an information row a control.
    void activeChanged() override { inert_ = false; }

private:
    void relayout();
    bool inert_ = false;
    QHBoxLayout* row_ = nullptr;
    QVBoxLayout* texts_ = nullptr;
    QWidget* lead_ = nullptr;
    SText* title_ = nullptr;
    SText* subtitle_ = nullptr;
    QWidget* chevron_ = nullptr;
};

class SSwitch : public SRow {
public:
    SSwitch(const SLabel& title, std::optional<SLabel> subtitle, bool value, std::function<void(bool)> onChanged,
            QWidget* parent = nullptr);
    void setValue(bool v);
    bool value() const { return value_; }
    KvSwitch* control() const { return switch_; }
    std::optional<bool> toggledState() const override { return value_; }
    QAccessible::Role accessRole() const override { return QAccessible::CheckBox; }

private:
    bool value_;
    KvSwitch* switch_;
};

class SChip : public KvPressable {
public:
    SChip(const SLabel& label, bool selected, std::function<void()> onTap, QWidget* leading = nullptr,
          QWidget* parent = nullptr);
    void setSelected(bool s);
    bool isSelected() const { return selected_; }
    QString label() const { return label_; }
    void setLabel(const SLabel& l);
    QSize sizeHint() const override;
    // One of a choice's chips: a radio button, checked when selected.
    std::optional<bool> toggledState() const override { return selected_; }
    QAccessible::Role accessRole() const override { return QAccessible::RadioButton; }

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    void changeEvent(QEvent* e) override;

private:
    QString label_;
    QWidget* leading_;
    bool selected_;
    double progress_;
    QVariantAnimation* anim_;
    SLabel source_;
};

// The untyped part of SChoice: chips by index in a wrapping run, 8 apart.
class SChoiceBase : public QWidget {
public:
    SChoiceBase(const SLabel& title, std::optional<SLabel> subtitle, QWidget* parent = nullptr);
    int count() const { return static_cast<int>(chips_.size()); }
    SChip* chip(int i) const { return chips_.at(static_cast<size_t>(i)); }
    int selectedIndex() const;
    QSize sizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int w) const override;

protected:
    void build(const std::vector<QString>& labels, int selected, const std::function<QWidget*(int)>& leading,
               const std::function<void(int)>& onTap);
    void resizeEvent(QResizeEvent*) override;
    void changeEvent(QEvent* e) override;
    // The chips' labels in the current language.
    virtual void relabel() {}

private:
    int placeChips(int width, bool apply) const;
    SText* title_;
    SText* subtitle_ = nullptr;
    QWidget* run_;
    std::vector<SChip*> chips_;
};

template <typename T>
class SChoice : public SChoiceBase {
public:
    struct Options {
        SLabel title;
        std::optional<SLabel> subtitle{};
        std::vector<T> options;
        T value;
        std::function<QString(const T&)> labelOf;
        std::function<void(const T&)> onChanged;
        std::function<QWidget*(const T&)> leadingOf{};
    };
    explicit SChoice(Options o, QWidget* parent = nullptr) : SChoiceBase(o.title, o.subtitle, parent), o_(std::move(o)) {
        std::vector<QString> labels;
        int selected = -1;
        for (size_t i = 0; i < o_.options.size(); ++i) {
            labels.push_back(o_.labelOf(o_.options[i]));
            if (o_.options[i] == o_.value) selected = static_cast<int>(i);
        }
        std::function<QWidget*(int)> leading;
        if (o_.leadingOf) leading = [this](int i) { return o_.leadingOf(o_.options[static_cast<size_t>(i)]); };
        build(labels, selected, leading, [this](int i) {
            const T v = o_.options[static_cast<size_t>(i)];
            if (o_.onChanged) o_.onChanged(v);
        });
    }
    // Shows another selected value (the owner re-reads its preference).
    void setValue(const T& v) {
        o_.value = v;
        for (size_t i = 0; i < o_.options.size(); ++i) chip(static_cast<int>(i))->setSelected(o_.options[i] == v);
    }

protected:
    void relabel() override {
        for (size_t i = 0; i < o_.options.size(); ++i) chip(static_cast<int>(i))->setLabel(o_.labelOf(o_.options[i]));
    }

private:
    Options o_;
};

// The untyped part of SSelect: a row whose trailing shows the chosen label and an up-down
// chevron; a tap opens the kit's context menu.
class SSelectBase : public SRow {
public:
    SSelectBase(const SLabel& title, QWidget* parent = nullptr);
    QString shownLabel() const;
    QPoint menuAnchor() const;

protected:
    void setShown(const QString& label);
    virtual void openMenu() = 0;
    virtual void relabel() = 0;
    void changeEvent(QEvent* e) override;
    SText* valueText_;
};

template <typename T>
class SSelect : public SSelectBase {
public:
    struct Options {
        SLabel title;
        std::vector<T> options;
        T value;
        std::function<QString(const T&)> labelOf;
        std::function<void(const T&)> onChanged;
    };
    explicit SSelect(Options o, QWidget* parent = nullptr) : SSelectBase(o.title, parent), o_(std::move(o)) {
        setShown(o_.labelOf(o_.value));
    }
    void setValue(const T& v) {
        o_.value = v;
        setShown(o_.labelOf(v));
    }
    // The menu entries, in order: label and whether it carries the check mark.
    std::vector<std::pair<QString, bool>> entries() const {
        std::vector<std::pair<QString, bool>> out;
        for (const auto& opt : o_.options) out.emplace_back(o_.labelOf(opt), opt == o_.value);
        return out;
    }
    void choose(int index) {
        if (index < 0 || index >= static_cast<int>(o_.options.size())) return;
        const T v = o_.options[static_cast<size_t>(index)];
        if (o_.onChanged) o_.onChanged(v);
    }

protected:
    void openMenu() override;
    void relabel() override { setShown(o_.labelOf(o_.value)); }

private:
    Options o_;
};

class SSlider : public QWidget {
public:
    struct Options {
        SLabel label;
        std::optional<SLabel> caption{};
        double value = 0, min = 0, max = 1;
        std::function<void(double)> onChanged;
        std::function<QString(double)> format{};
        int divisions = 0;
    };
    explicit SSlider(Options o, QWidget* parent = nullptr);
    KvSlider* slider() const { return slider_; }
    double shownValue() const;
    void setValue(double v);

protected:
    void changeEvent(QEvent* e) override;

private:
    Options o_;
    KvSlider* slider_;
};

class SField : public QWidget {
public:
    struct Options {
        std::optional<SLabel> hint{};
        std::optional<SLabel> label{};
        bool obscure = false;
        std::function<void(const QString&)> onChanged{};
        std::function<void(const QString&)> onSubmitted{};
        QWidget* suffix = nullptr;
        bool enabled = true;
        int maxLines = 1;
        QString text{};
    };
    explicit SField(Options o, QWidget* parent = nullptr);
    int lines() const { return lines_; }
    QString text() const;
    void setText(const QString& t);
    QLineEdit* lineEdit() const { return line_; }
    QPlainTextEdit* textEdit() const { return multi_; }

protected:
    void changeEvent(QEvent* e) override;

private:
    void restyle();
    int lines_;
    QLineEdit* line_ = nullptr;
    QPlainTextEdit* multi_ = nullptr;
    SText* label_ = nullptr;
    std::optional<SLabel> hint_;
};

class SPill : public QWidget {
public:
    SPill(const SLabel& text, std::optional<QColor> color = std::nullopt, QWidget* parent = nullptr);
    void setText(const SLabel& t);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;
    void changeEvent(QEvent* e) override;

private:
    QColor colour() const;
    QString text_;
    std::optional<QColor> color_;
    SLabel source_;
};

// Free content lined up with rows: 16 left and right, 14 above, 16 below.
class SBlock : public QWidget {
public:
    explicit SBlock(QWidget* child, QWidget* parent = nullptr);

private:
    void relayout();
    QVBoxLayout* layout_;
};

}  // namespace tessaro

#include "core/ui/kv_icons.h"
#include "core/ui/kv_overlay.h"

namespace tessaro {

template <typename T>
void SSelect<T>::openMenu() {
    std::vector<KvMenuItem> items;
    for (size_t i = 0; i < o_.options.size(); ++i) {
        KvMenuItem item;
        item.label = o_.labelOf(o_.options[i]);
        if (o_.options[i] == o_.value) item.icon = kvIcon("check");
        item.action = [this, i] { choose(static_cast<int>(i)); };
        items.push_back(std::move(item));
    }
    showKvContextMenu(this, menuAnchor(), std::move(items));
}

}  // namespace tessaro
