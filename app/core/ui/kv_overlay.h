#pragma once
// What the kit puts above a screen: the context menu, the modal sheet (bottom
// sheet or centred dialog by width class), the confirm dialog and toasts. Each
// lives in the top-level window of the widget it is shown from.
#include "toolkit/async/future.h"

#include <QIcon>
#include <QPointer>
#include <QVariant>
#include <QWidget>
#include <functional>
#include <optional>
#include <variant>
#include <vector>

class QVariantAnimation;

namespace tessaro {

class KvTransformEffect;
struct KvTextStyle;
class Glass;

// A layer covering its window and following its size.
class KvOverlay : public QWidget {
    Q_OBJECT
public:
    explicit KvOverlay(QWidget* window);
    // Window size in logical units.
    QSizeF logicalSize() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    virtual void relayout() {}
    // Tab and Shift+Tab stay among the overlay's own controls while it is up.
    bool focusNextPrevChild(bool next) override;
    // Gives the keyboard focus back to the control that had it when the overlay came up.
    void restoreFocus();

private:
    QPointer<QWidget> returnFocus_;
};

// ---- Context menu ----
// A menu row's state mark: a tick for an on/off setting, a dot for one of several.
enum class KvMenuMark { none, check, radio };

struct KvMenuItem {
    bool divider = false;
    QString label{};
    std::function<void()> action{};
    QIcon icon{};
    std::optional<QString> shortcut{};  // key hint, e.g. "Ctrl+Z"
    bool destructive = false;
    bool enabled = true;
    KvMenuMark mark = KvMenuMark::none;
    bool marked = false;

    // The separator entry: no label, no action, not enabled.
    static KvMenuItem separator();
};

class KvContextMenu : public KvOverlay {
    Q_OBJECT
public:
    static constexpr int forwardMs = 170, reverseMs = 110;

    KvContextMenu(QWidget* window, QPointF pointerInWindow, std::vector<KvMenuItem> items);
    ~KvContextMenu() override;
    // Starts closing; `closed` follows when the panel has faded out.
    void dismiss();
    // The panel in window coordinates (Qt pixels).
    QRect panelGeometry() const;
    // The row widget for an item index (separators included), for tests and automation.
    QWidget* rowAt(int index) const;
    bool isClosing() const { return closing_; }
    // Completes when the menu has closed.
    tk::Future<std::monostate> done() const { return done_.future(); }

signals:
    void closed();

protected:
    void keyPressEvent(QKeyEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void relayout() override;

private:
    class Panel;
    class Row;
    void choose(int index);
    // Moves the keyboard's row by `step` enabled rows (separators skipped).
    void moveCurrent(int step);
    int current_ = -1;
    QPointF pointer_;
    std::vector<KvMenuItem> items_;
    Panel* panel_;
    QWidget* list_ = nullptr;
    std::vector<QWidget*> rows_;
    KvTransformEffect* effect_;
    QVariantAnimation* anim_;
    bool closing_ = false;
    tk::Completer<std::monostate> done_;
};

// Opens a context menu at a global position; nothing (nullptr) for an empty list
// or a widget without a window. Await `closed` to know when it has gone.
KvContextMenu* showKvContextMenu(QWidget* context, QPoint globalPos, std::vector<KvMenuItem> items);

// ---- Sheet ----
// The panel a sheet's content sits in.
class KvSheetFrame : public QWidget {
    Q_OBJECT
public:
    // `titleOf`, when given, is the title read again at each change of the language.
    KvSheetFrame(QWidget* content, const std::optional<QString>& title, bool dialog, bool fill,
                 double bottomViewPadding = 0, QWidget* parent = nullptr, std::function<QString()> titleOf = {});
    bool isDialog() const { return dialog_; }
    bool hasGrabHandle() const { return !dialog_; }
    QWidget* content() const { return content_; }

protected:
    void changeEvent(QEvent* e) override;

private:
    bool dialog_;
    QWidget* content_;
    Glass* glass_;
    QWidget* titleLine_ = nullptr;
    std::function<QString()> titleOf_;
};

struct KvSheetOptions {
    bool fullScreen = false;
    double maxWidth = 440;  // logical units; dialogs only
    // Logical units, dialogs only: a fixed height, the content filling it (0: the content's own).
    // Like maxWidth it includes the space the dialog keeps around its panel.
    double height = 0;
    std::optional<QString> title{};
    // The title as the current language has it, read when the sheet opens and at each change
    // of the language (in place of `title`).
    std::function<QString()> titleOf{};
};

class KvSheet : public KvOverlay {
    Q_OBJECT
public:
    static constexpr int openMs = 380, bottomCloseMs = 180;
    // How a sheet that brings its own panel comes in and goes.
    struct Motion {
        int openMs = KvSheet::openMs;
        // 0: the sheet leaves the tree at once instead of sliding out.
        int closeMs = KvSheet::bottomCloseMs;
        double (*curve)(double) = nullptr;  // none: linear
        double maxWidth = 0;                // logical; 0: the window's width
        bool dragToDismiss = true;
    };

    // The builder makes the content; it may keep the sheet to close it with a value.
    KvSheet(QWidget* window, const std::function<QWidget*(KvSheet*)>& builder, const KvSheetOptions& options,
            QColor barrier = QColor::fromRgba(0x66000000));
    ~KvSheet() override;
    bool isBottomSheet() const { return bottom_; }
    KvSheetFrame* frame() const { return frame_; }
    // Closes with a value (an invalid QVariant means dismissed).
    void close(const QVariant& result = {});
    // Completes with the value the sheet closed with (invalid when dismissed).
    tk::Future<QVariant> result() const { return result_future_.future(); }
    bool isClosing() const { return closing_; }

signals:
    void closed(const QVariant& result);

protected:
    // A bottom sheet whatever the window's width, with no frame of the kit's own:
    // the subclass builds its panel on the sheet and hands it to present().
    KvSheet(QWidget* window, QColor barrier, const Motion& motion);
    void present(QWidget* panel);
    // 0 when it starts coming in, 1 once it is in place.
    double progress() const { return progress_; }
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void relayout() override;

private:
    void applyProgress();
    void start();
    KvSheetOptions options_;
    Motion motion_;
    QColor barrier_;
    bool bottom_;
    QWidget* box_ = nullptr;  // what moves: the frame, inside its padding box for dialogs
    KvSheetFrame* frame_ = nullptr;
    KvTransformEffect* effect_ = nullptr;
    QVariantAnimation* anim_ = nullptr;
    double progress_ = 0;
    double drag_ = 0;
    std::optional<QPointF> dragStart_;
    bool closing_ = false;
    QVariant result_;
    tk::Completer<QVariant> result_future_;
};

KvSheet* showKvSheet(QWidget* context, const std::function<QWidget*(KvSheet*)>& builder,
                     const KvSheetOptions& options = {});

// The shared yes-or-no dialog; `closed` carries true only when confirmed. The
// button texts come from the caller's strings.
KvSheet* showKvConfirmDialog(QWidget* context, const QString& title, const QString& message,
                             const QString& cancelLabel, const QString& confirmLabel);
// The same, with each text read again at every change of the language.
struct KvConfirmTexts {
    std::function<QString()> title, message, cancel, confirm;
};
KvSheet* showKvConfirmDialog(QWidget* context, const KvConfirmTexts& texts);

// ---- Toast ----
class KvToast : public QWidget {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds lifetime{3000};  // through the app's Scheduler
    KvToast(QWidget* window, const QString& message, const QIcon& icon);
    // The message as laid out: at most three lines, the last cut with an ellipsis.
    QStringList lines() const { return lines_; }

protected:
    void paintEvent(QPaintEvent*) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void relayout();
    QString message_;
    QIcon icon_;
    QStringList lines_;
    QRectF pill_;
};

// Shows a toast for three seconds at the bottom of the window; nullptr without a window.
KvToast* showKvToast(QWidget* context, const QString& message, const QIcon& icon = {});

// Breaks text into at most maxLines lines of `width` Qt pixels, the last elided.
QStringList kvWrapLines(const KvTextStyle& style, const QString& text, double width, int maxLines);

}  // namespace tessaro
