// The small pieces every editor bar is made of: an icon by Material name, a
// tooltip with its own hover delay, a painted icon button with the toolbar's
// active/hover/disabled look, and a divider line.
#pragma once

#include "core/ui/kv_access.h"
#include "toolkit/async/scheduler.h"

#include <QIcon>
#include <QColor>
#include <QWidget>

class QVariantAnimation;

#include <functional>
#include <optional>
#include <string>

namespace tessaro {

QIcon chromeIcon(const std::string& name, bool filled = false);

// Shows the text returned by `text` above the widget after `delayMs` of hover.
// Empty text shows nothing.
class ChromeTooltip : public QObject {
public:
    ChromeTooltip(QWidget* target, int delayMs, std::function<QString()> text);
    int delayMs() const { return delay_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* target_;
    int delay_;
    std::function<QString()> text_;
    tk::ScopedTask pending_;
    bool inside_ = false;
};

struct ChromeButtonLook {
    double width = 26;   // logical units
    double height = 24;
    double radius = 6;
    double iconSize = 15;
    double marginX = 1;  // each side
    double marginBottom = 0;
    bool circle = false;  // a filled circle (play buttons)
    bool cornerTriangle = false;
    bool tapHaptic = true;
    int animMs = 120;  // background and glyph colour changes
};

class ChromeButton : public QWidget, public KvAccessible {
    Q_OBJECT
public:
    ChromeButton(ChromeButtonLook look, QWidget* parent = nullptr);

    void setIcon(const QIcon& icon);
    void setActive(bool active);
    // Enabled exactly when it has a tap action.
    void setOnTap(std::function<void()> tap);
    // A secondary click or a long press (500 ms) runs it.
    void setOnSecondary(std::function<void()> menu);
    void setLabel(const QString& label, const std::optional<QString>& shortcut);
    void setTooltipDelay(int ms);
    void setLook(const ChromeButtonLook& look);

    bool enabled() const { return static_cast<bool>(tap_); }
    bool active() const { return active_; }
    bool hovered() const { return hovered_; }
    QString label() const { return label_; }
    QString tooltipText() const;
    const ChromeButtonLook& look() const { return look_; }
    QSize sizeHint() const override;
    // Logical width including margins.
    double slotWidth() const { return look_.width + 2 * look_.marginX; }

    // A button named by its label, checked while active when it is a mode; pressed as a
    // click, its menu as a secondary click.
    QString accessName() const override { return label_; }
    bool accessDisabled() const override { return !enabled(); }
    QStringList accessActions() const override;
    void accessDo(const QString& action) override;
    bool accessSelected() const override { return active_; }

protected:
    void paintEvent(QPaintEvent*) override;
    void enterEvent(QEnterEvent* e) override;
    void leaveEvent(QEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void focusInEvent(QFocusEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;

private:
    void press();
    void applyCursor();
    void retarget();
    QColor targetBg() const;
    QColor targetFg() const;
    ChromeButtonLook look_;
    QVariantAnimation* fade_;
    QColor bgFrom_, fgFrom_, bg_, fg_;
    bool painted_ = false;
    QIcon icon_;
    bool active_ = false;
    bool hovered_ = false;
    bool pressed_ = false;
    bool longPressed_ = false;
    bool ringShown_ = false;
    tk::ScopedTask longPress_;
    std::function<void()> tap_;
    std::function<void()> secondary_;
    QString label_;
    std::optional<QString> shortcut_;
    ChromeTooltip* tooltip_;
};

// A 1-pixel line with margins; vertical in rows, horizontal in columns.
class ChromeDivider : public QWidget {
public:
    ChromeDivider(bool vertical, double length, double margin, QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    bool vertical_;
    double length_, margin_;
};

}  // namespace tessaro
