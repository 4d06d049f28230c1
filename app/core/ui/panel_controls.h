// Layout and action controls of the panel kit: segmented tabs, titled
// section, responsive grid, search field, action chips, the danger footer,
// the small remove button and the swap of a tab's body.
#pragma once

#include "core/ui/kv_access.h"
#include "core/ui/kv_language.h"
#include "core/ui/kv_pressable.h"
#include "core/ui/panel_layout.h"
#include "toolkit/async/scheduler.h"

#include <QFont>
#include <QLineEdit>
#include <QScrollArea>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

class QVBoxLayout;

namespace tessaro {

// Scrolls a horizontal scroller so that a target lies in the middle of its view, after the next
// frame, when the content has its final geometry; a newer request replaces one still waiting.
class EnsureVisible {
public:
    // `target` is asked then, in the scrolled content's coordinates; none scrolls nothing.
    void show(QScrollArea* scroll, std::function<std::optional<QRectF>()> target);

private:
    tk::ScopedTask pending_;
};

// The tab bar over indices; KvTabs<T> maps values onto it.
class KvTabsBar : public QWidget, public KvAccessible {
public:
    KvTabsBar(QStringList labels, int selected, std::function<void(int)> onIndex, bool expand,
              QWidget* parent = nullptr);
    void setSelected(int index);
    int selected() const { return selected_; }
    void setLabels(QStringList labels);
    // Whether the bar is one row of equal shares (else the scrolling form).
    bool isExpanded() const { return expandedShare_.has_value(); }
    std::optional<double> share() const { return expandedShare_; }
    QScrollArea* scroller() const { return scroll_; }
    // The segments in this widget's coordinates ("tab-<i>").
    QRect segmentRect(int i) const;
    // The font segment `i` is drawn in: the bar's style, smaller only when its label does not fit.
    QFont segmentFont(int i) const;
    QSize sizeHint() const override;

    // A tab list whose tabs are its items; Tab reaches the bar, the arrows move between the
    // tabs and Space or Enter opens the one the keyboard is on.
    QAccessible::Role accessRole() const override { return QAccessible::PageTabList; }
    QStringList accessActions() const override { return {}; }
    std::vector<KvAccessItem> accessItems() const override;
    int accessCurrentItem() const override { return focus_; }
    void accessActivateItem(int index) override;
    bool claimsKey(const QKeyEvent& e) const override;

protected:
    void resizeEvent(QResizeEvent*) override;
    void paintEvent(QPaintEvent*) override;
    void keyPressEvent(QKeyEvent* e) override;
    void focusInEvent(QFocusEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;

private:
    class Strip;
    void relayout();
    void ensureSelectedVisible();
    QRectF textRect(const QRectF& segment) const;
    QStringList labels_;
    int selected_;
    std::function<void(int)> onIndex_;
    bool expand_;
    std::optional<double> expandedShare_;
    QScrollArea* scroll_ = nullptr;
    Strip* strip_ = nullptr;
    EnsureVisible ensureVisible_;
    int focus_ = -1;
    bool ringShown_ = false;
};

template <typename T>
class KvTabs : public KvTabsBar {
public:
    KvTabs(std::vector<T> values, T selected, std::function<void(const T&)> onChanged,
           std::function<QString(const T&)> labelOf, bool expand = false, QWidget* parent = nullptr)
        : KvTabsBar(labelsOf(values, labelOf), indexOf(values, selected),
                    [values, onChanged](int i) { onChanged(values[static_cast<std::size_t>(i)]); }, expand, parent),
          values_(std::move(values)) {
        // Labels read from the catalog follow a change of the language.
        kvOnLanguageChange(this, [this, labelOf] { setLabels(labelsOf(values_, labelOf)); });
    }
    void setValue(const T& v) { setSelected(indexOf(values_, v)); }

private:
    static QStringList labelsOf(const std::vector<T>& values, const std::function<QString(const T&)>& labelOf) {
        QStringList out;
        for (const auto& v : values) out << labelOf(v);
        return out;
    }
    static int indexOf(const std::vector<T>& values, const T& v) {
        for (std::size_t i = 0; i < values.size(); ++i) {
            if (values[i] == v) return static_cast<int>(i);
        }
        return -1;
    }
    std::vector<T> values_;
};

class KvSection : public QWidget {
public:
    KvSection(const QString& title, QWidget* child, QWidget* trailing = nullptr, QWidget* parent = nullptr);
};

class KvGrid : public QWidget {
public:
    using Builder = std::function<QWidget*(int index, double tileWidth)>;
    KvGrid(int itemCount, Builder builder, double minTileWidth, double gap, int maxColumns = 12,
           QWidget* parent = nullptr);
    const GridLayout& layoutNow() const { return layout_; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int w) const override;
    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent*) override;

private:
    void rebuild(double width);
    int itemCount_;
    Builder builder_;
    double minTile_, gap_;
    int maxColumns_;
    GridLayout layout_;
    std::vector<QWidget*> cells_;
};

class KvSearchField : public QLineEdit {
public:
    KvSearchField(const QString& hint, std::function<void(const QString&)> onChanged, QWidget* parent = nullptr);
    bool clearShown() const { return !text().isEmpty(); }

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent*) override;

private:
    QRect clearRect() const;
    std::function<void(const QString&)> onChanged_;
};

struct KvAction {
    QString icon;  // a Material icon name; "delete" draws red
    QString label;
    std::function<void()> onTap;
};

class KvActionRow : public QWidget {
public:
    KvActionRow(std::vector<KvAction> actions, bool expand, QWidget* parent = nullptr);
    bool hasHeightForWidth() const override { return !expand_; }
    int heightForWidth(int w) const override;
    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent*) override;

private:
    // Places the chips of the wrapping form (when `place`) and answers its height.
    int flow(int width, bool place) const;
    bool expand_;
    std::vector<QWidget*> chips_;
};

class KvDangerRow : public QWidget {
public:
    explicit KvDangerRow(std::vector<KvAction> actions, QWidget* parent = nullptr);
};

// A small cross in a bordered box, announced with `tooltip`.
class KvRemoveButton : public KvPressable {
public:
    KvRemoveButton(const QString& tooltip, std::function<void()> onTap, QWidget* parent = nullptr);
};

// A tabbed inspector's body swap: the old body is hidden at once and deleted once the events
// under way are done (one of its own handlers may have asked for the new one); then `build`
// makes the new body, which is named and put at `index` of the column, under the tab bar.
void swapTabBody(QVBoxLayout* column, int index, QWidget*& body, const std::function<QWidget*()>& build,
                 const QString& objectName);

}  // namespace tessaro
