#pragma once
// Smooth backgrounds (wide gradients, a heavily blurred picture) that a glass blur leaves as
// they are. Window samples leave them out, and glass panels draw them sharp under the blur of
// the rest: when only such a background changes (its drift), every panel's blur is reused.
#include <QRectF>
#include <QRegion>

#include <functional>

class QImage;
class QPainter;
class QWidget;

namespace tessaro {

// `paint` draws the background in the widget's own coordinates, limited to the given rectangle.
// While a sample is drawn (KvBackdrop::capturing) the widget clears its area instead of painting.
// An empty `paint` takes the widget off the list (its destructor must, before its members go).
using KvUnderlayPaint = std::function<void(QPainter&, const QRectF&)>;
void kvRegisterUnderlay(QWidget* widget, KvUnderlayPaint paint);

// Set on every widget that has drawn a background under a glass blur of its own.
inline constexpr const char* kvLaysBackgroundProperty = "kvLaysBackground";

// The part of `widget` (its own coordinates) that it paints opaque whatever lies under it, for a
// widget that is not opaque as a whole: a drift of the background leaves that part alone. An
// empty `area` takes the widget off the list.
using KvOpaqueArea = std::function<QRegion()>;
void kvRegisterOpaqueArea(QWidget* widget, KvOpaqueArea area);
QRegion kvOpaqueAreaOf(const QWidget* widget);

// While one lives, widgets over `area` (window coordinates) of `window` that paint the same
// whatever lies under them, and painted nothing of their own for a while, are laid again from a
// picture of their last paint instead of painting again: a drift step of the background then
// repaints the background, not what lies on it. A picture holds the part of its widget within
// `reach`, where such repaints may come.
class KvLaidAgain {
public:
    KvLaidAgain(QWidget* window, const QRegion& area, const QRegion& reach);
    ~KvLaidAgain();
    KvLaidAgain(const KvLaidAgain&) = delete;
    KvLaidAgain& operator=(const KvLaidAgain&) = delete;
    // Number of widget paints laid again from their picture so far.
    static int picturesLaid();

private:
    bool lays_ = false;
};

// Everything a window shows over its smooth backgrounds, kept as one picture with their part left
// transparent: what lies over a background only blends with it, so a drift step of the background
// can lay the background and then this picture, and need not paint any widget again. The picture
// is drawn anew only where the window was painted since.
class KvOverBackground {
public:
    // The picture of `window` (logical coordinates, at the window's device pixel ratio), drawn
    // anew within `area` (window coordinates) wherever it may no longer hold, and over `anew`.
    // Null when the window cannot be laid so (a fractional ratio, a widget Qt fills with a
    // see-through colour itself or draws through an effect of its own, a native child): then it
    // is painted as usual.
    static const QImage* refresh(QWidget* window, const QRegion& area, const QRegion& anew = {});
    // The picture is being drawn: backgrounds leave their area transparent and glass draws none
    // under its blur.
    static bool drawing();
    // Drops the window's picture (its background is no longer shown).
    static void forget(QWidget* window);

    // While one lives, the paints of `window`'s widgets other than `background` are skipped: the
    // background lays the picture over itself in their place.
    class Laying {
    public:
        Laying(QWidget* window, QWidget* background);
        ~Laying();
        Laying(const Laying&) = delete;
        Laying& operator=(const Laying&) = delete;
    };
};

// While one lives, widgets paint into a copy (a snapshot, a drag picture), not onto the screen:
// what the screen shows is as it was, so their pictures and the windows' samples still hold.
class KvCopying {
public:
    KvCopying();
    ~KvCopying();
    KvCopying(const KvCopying&) = delete;
    KvCopying& operator=(const KvCopying&) = delete;
    // Whether one lives: a widget that keeps what it last showed on screen leaves that as it is.
    static bool active();
};

}  // namespace tessaro
