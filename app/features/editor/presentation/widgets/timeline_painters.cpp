/*
 * Paints the timeline's parts with QPainter: ruler, playhead, clip tiles, layer bars, transition
 * blocks, cut badges, scrollbar and trim bubble. A painter is a set of values filled in by its
 * caller; paint() is const and draws from them, and needsRepaint(), where there is one, compares
 * them with those of an earlier painter. What fits into a clip tile or layer bar is decided by
 * segmentTileLook() and layerBarLook(), and the code here only draws the answer. Both share
 * WavePainter for their sound, placed by moving the painter's origin first.
 */
#include "features/editor/presentation/widgets/timeline_painters.h"

#include "core/theme/kv_colors.h"
#include "core/theme/kv_text.h"
#include "core/utils/timecode.h"
#include "features/editor/application/waveforms.h"

#include <QPainterPath>

#include <chrono>
#include <cmath>

namespace tessaro {

namespace {

// Keeps the alpha byte, which the QColor constructor taking a QRgb ignores: 0x99000000 becomes
// black at 153/255, or 60 %.
QColor argbOf(unsigned int v) { return QColor::fromRgba(v); }

QFont paintFont(const KvTextStyle& style, double px) {
    QFont f = style.withSize(px).font();
    return f;
}

// Cuts text off at the box edge instead of eliding it. The clip is intersected with the current
// one, so text in a tile also stays inside the tile's body, and restore() brings the old clip, pen
// and font back. The shadow is the same text one pixel lower, so it has to be drawn first.
void drawClippedText(QPainter& p, const QRectF& box, const QString& text, const QColor& colour, const QFont& font,
                     bool shadow = false, Qt::Alignment align = Qt::AlignLeft | Qt::AlignVCenter) {
    if (text.isEmpty() || box.width() <= 0) return;
    p.save();
    p.setClipRect(box, Qt::IntersectClip);
    p.setFont(font);
    if (shadow) {
        p.setPen(argbOf(0x99000000));
        p.drawText(box.translated(0, 1), int(align) | Qt::TextSingleLine, text);
    }
    p.setPen(colour);
    p.drawText(box, int(align) | Qt::TextSingleLine, text);
    p.restore();
}

QString qs(const std::string& s) { return QString::fromStdString(s); }

}  // namespace

// ---- ruler ----

std::pair<int, int> TimeRulerPainter::steps(double p) {
    // Picks the seconds between labels so that they stay at least 90 px apart down to 1.5 px per
    // second: at 50 px per second the step is 2 s, or 100 px. Small ticks come each second up to a
    // step of 5, then at a fifth of the step: 10 gives 2, 20 gives 4, 60 gives 12.
    const int s = p >= 90 ? 1 : p >= 45 ? 2 : p >= 18 ? 5 : p >= 9 ? 10 : p >= 4.5 ? 20 : 60;
    return {s, s <= 5 ? 1 : s / 5};
}

void TimeRulerPainter::paint(QPainter& p, QSizeF size) const {
    const double w = size.width(), h = size.height();
    const double pps = pixelsPerSecond;
    // Written as a negated test so that NaN is turned away too. With a scale of zero the division
    // below has no meaning and the tick loop would never reach the right edge.
    if (!(pps > 0) || !std::isfinite(originX)) return;
    p.save();
    if (background) p.fillRect(QRectF(0, 0, w, h), KvColors::timelineBg());
    const auto [major, minor] = steps(pps);
    p.fillRect(QRectF(0, h - 1, w, 1), argbOf(0x26FFFFFF));
    // Shades the ruler past the end of the content. When the end has scrolled out to the left, e
    // is negative and the shade starts at 0.
    const double e = originX + endX;
    if (e < w) p.fillRect(QRectF(std::max(e, 0.0), 0, w - std::max(e, 0.0), h), argbOf(0x22000000));
    const QFont mono = paintFont(KvText::mono(), 9);
    p.setFont(mono);
    // Begins at the last whole second at or before the left edge: with originX -250 and 100 px per
    // second, floor(2.5) gives second 2 at x = -50. A positive originX would give a negative
    // second, so the start is held at 0.
    for (auto i = std::max<std::int64_t>(0, std::int64_t(std::floor(-originX / pps)));; ++i) {
        const double x = double(i) * pps + originX;
        if (x >= w) break;
        if (i % major == 0) {
            p.fillRect(QRectF(x - 0.5, h - 7, 1, 7), argbOf(0x4DFFFFFF));
            p.setPen(KvColors::textMuted());
            const auto text = formatTimecode(std::chrono::seconds(i));
            p.drawText(QRectF(x + 3, 2, 80, h - 4), Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, qs(text));
        } else if (i % minor == 0) {
            p.fillRect(QRectF(x - 0.5, h - 3, 1, 3), argbOf(0x26FFFFFF));
        }
    }
    p.setRenderHint(QPainter::Antialiasing, true);
    for (const double m : markerXs) {
        const double x = m + originX;
        // The triangle reaches 4 px to either side of x, so a marker just outside the edge still
        // shows its visible part.
        if (x < -6 || x > w + 6) continue;
        QPainterPath tri;
        tri.moveTo(x - 4, h - 8);
        tri.lineTo(x + 4, h - 8);
        tri.lineTo(x, h - 2);
        tri.closeSubpath();
        p.fillPath(tri, argbOf(0xFFFFD60A));
    }
    // Drawn after the markers, so the end flag covers a marker at the same place.
    if (e >= -6 && e <= w + 6) {
        p.fillRect(QRectF(e - 1, 0, 2, h), argbOf(0xFFFF5A1F));
        QPainterPath flag;
        flag.addRoundedRect(QRectF(e - 5, 2, 10, h - 6), 1.5, 1.5);
        p.fillPath(flag, argbOf(0xFFFF5A1F));
    }
    // From 240 px per second there is room between the seconds: quarter-second ticks are then 60
    // px apart, and from 480 tenth-second ticks are 48 px apart.
    if (pps >= 240) {
        const double step = pps >= 480 ? 0.1 : 0.25;
        const double first = std::max(0.0, std::floor(-originX / pps));
        for (double t = first;; t += step) {
            const double x = t * pps + originX;
            if (x >= w) break;
            p.fillRect(QRectF(x - 0.5, h - 3, 1, 3), argbOf(0x26FFFFFF));
        }
    }
    p.restore();
}

// Lists each field paint() reads, as do the other needsRepaint() methods here. A field newly used
// in paint() must be added, or a change to it alone answers false.
bool TimeRulerPainter::needsRepaint(const TimeRulerPainter& old) const {
    return old.originX != originX || old.pixelsPerSecond != pixelsPerSecond || old.endX != endX ||
           old.markerXs != markerXs || old.background != background;
}

// ---- playhead ----

void PlayheadPainter::paint(QPainter& p, QSizeF size) const {
    // The line stands in the middle of the box, whatever its width. The head's point and the top
    // of the line meet at r - 2: with a ruler height of 28 the head's sides end at y = 19 and the
    // point is at 26.
    const double c = size.width() / 2, h = size.height(), r = rulerH;
    const QColor colour = highlighted ? argbOf(0xFFFFD60A) : QColor(Qt::white);
    p.save();
    p.setRenderHint(QPainter::Antialiasing, true);
    p.fillRect(QRectF(c - 0.75, r - 2, 1.5, h - (r - 2)), colour);
    QPainterPath head;
    head.moveTo(c - 6, 4);
    head.lineTo(c + 6, 4);
    head.lineTo(c + 6, r - 9);
    head.lineTo(c, r - 2);
    head.lineTo(c - 6, r - 9);
    head.closeSubpath();
    p.fillPath(head, colour);
    p.setPen(QPen(argbOf(0x66000000), 1));
    p.drawPath(head);
    p.restore();
}

// ---- hatch and waveform ----

void HatchPainter::paint(QPainter& p, QSizeF size) const {
    p.save();
    p.setPen(QPen(colour, 1.5));
    // Starts one height left of the box, since each stripe leans right by the full height and the
    // top left corner would otherwise stay bare. Nothing is clipped here: in a 100 by 40 box the
    // last stripe runs from x = 96 to 136, so the caller has to set the clip.
    for (double x = -size.height(); x < size.width(); x += 8) {
        p.drawLine(QPointF(x, size.height()), QPointF(x + size.height(), 0));
    }
    p.restore();
}

void WavePainter::paint(QPainter& p, QSizeF size) const {
    if (!waveform || waveform->levels.empty() || !(pixelsPerSecond > 0)) return;
    const double bar = 2, gap = 1;
    p.save();
    // One bar stands for the 3 px it takes up together with its gap, so neighbouring bars read
    // adjoining stretches of the source. At 100 px per second and speed 2 a bar covers 60 ms of
    // source, twice what it covers at speed 1.
    for (double x = 0; x < size.width(); x += bar + gap) {
        const auto from = sourceOffsetMs + trimMs + std::llround(x / pixelsPerSecond * 1000 * speed);
        const auto to = sourceOffsetMs + trimMs + std::llround((x + bar + gap) / pixelsPerSecond * 1000 * speed);
        // Zoomed in far enough, both ends round to the same millisecond; the range is then widened
        // to 1 ms so that it is not empty.
        const double level = waveform->peak(from, std::max(to, from + 1));
        const double bh = std::max(1.0, level * size.height());
        p.fillRect(QRectF(x, size.height() - bh, bar, bh), colour);
    }
    p.restore();
}

bool WavePainter::needsRepaint(const WavePainter& old) const {
    return old.waveform != waveform || old.sourceOffsetMs != sourceOffsetMs || old.pixelsPerSecond != pixelsPerSecond ||
           old.speed != speed || old.trimMs != trimMs || old.colour != colour;
}

// ---- clip tiles ----

void SegmentTile::paint(QPainter& p, QSizeF size) const {
    // Painted from the bottom up: fill, pictures, wave strip, the veil of a disabled clip,
    // handles, title, marks, outline. The veil therefore dims the pictures and the wave, while the
    // handles and text above it keep their strength.
    if (!segment) return;
    const double W = size.width(), H = size.height();
    const bool hasWave = waveform && !waveform->levels.empty();
    const auto look = segmentTileLook(*segment, W, H, handleWidth, handles, hiddenLeft, hasWave);
    p.save();
    p.setRenderHint(QPainter::Antialiasing, true);
    QPainterPath body;
    body.addRoundedRect(QRectF(0, 0, W, H), 7, 7);
    // Being disabled outranks being a still.
    const QColor fill = !segment->enabled() ? KvColors::surfaceHigh()
                        : still            ? argbOf(0xFF345B52)
                                           : argbOf(0xFF33414F);
    p.fillPath(body, fill);
    // Clipping to the rounded body is costly; only content that reaches the corners needs it.
    const bool cornerContent = !thumbs.empty() || (waveform && !waveform->levels.empty()) || !segment->enabled() ||
                               handles > 0;
    if (cornerContent) p.setClipPath(body, Qt::IntersectClip);
    else p.setClipRect(QRectF(0, 0, W, H), Qt::IntersectClip);
    // The pictures end where the wave strip begins; without a strip they take the full height.
    const double stripTop = H - look.waveStrip;
    for (const auto& [slot, image] : thumbs) {
        if (!image || image->isNull()) continue;
        const QRectF target(slot.x, 0, thumbW, stripTop);
        // Fills the slot without distortion by cutting equal parts off both sides. The size that
        // covers the slot is worked out first and then turned back into image pixels: a 160 by 90
        // image in a 60 by 60 slot scales to about 107 by 60, so the source is the 90 by 90 square
        // starting at x = 35.
        const QSizeF src = QSizeF(image->size()).scaled(target.size(), Qt::KeepAspectRatioByExpanding);
        const QRectF from((image->width() - target.width() * image->width() / src.width()) / 2,
                          (image->height() - target.height() * image->height() / src.height()) / 2,
                          target.width() * image->width() / src.width(), target.height() * image->height() / src.height());
        p.drawImage(target, *image, from);
    }
    if (look.waveStrip > 0) {
        p.fillRect(QRectF(0, stripTop, W, look.waveStrip), argbOf(0x66000000));
        p.save();
        p.translate(0, stripTop);
        // The wave begins at the clip's start in the source and runs at the clip's speed, so a bar
        // lies over the moment it was taken from. At volume 0 the bars are only fainter.
        WavePainter wave{.waveform = waveform,
                         .sourceOffsetMs = toMs(segment->start()),
                         .pixelsPerSecond = pixelsPerSecond,
                         .speed = segment->speed(),
                         .colour = segment->volume() == 0 ? argbOf(0x40FFFFFF) : argbOf(0x99FFFFFF)};
        wave.paint(p, QSizeF(W, look.waveStrip));
        p.restore();
    }
    if (!segment->enabled()) {
        p.fillPath(body, argbOf(0xB3000000));
        // The stripes run past the tile on both sides. A disabled clip counts as corner content
        // above, so the rounded clip is in force here and cuts them off.
        HatchPainter{}.paint(p, QSizeF(W, H));
    }
    if (handles > 0) {
        // Two levels of handles: 2 draws them solid white, any other value above 0 translucent.
        const QColor hc = handles == 2 ? QColor(Qt::white) : argbOf(0xA6FFFFFF);
        p.fillRect(QRectF(0, 0, look.h, H), hc);
        p.fillRect(QRectF(W - look.h, 0, look.h, H), hc);
        if (look.grips) {
            p.fillRect(QRectF(look.h / 2 - 1, H / 2 - 9, 2, 18), argbOf(0xFF1C1C1E));
            p.fillRect(QRectF(W - look.h / 2 - 1, H / 2 - 9, 2, 18), argbOf(0xFF1C1C1E));
        }
    }
    if (look.title) {
        const QRectF row(look.textLeft, 3, W - look.textLeft - look.textRight, 13);
        QRectF nameBox = row;
        if (look.length) {
            // Clip lengths are counted in microseconds, whereas the layer times in LayerBar are
            // milliseconds.
            const auto len = formatTimecode(std::chrono::microseconds(segment->outLength()), true);
            drawClippedText(p, row, qs(len), argbOf(0xE6FFFFFF), paintFont(KvText::mono(), 8.5), false,
                            Qt::AlignRight | Qt::AlignVCenter);
            // Leaves the right 44 px to the length, so a long name is cut off before it runs into
            // the digits.
            nameBox.setRight(row.right() - 44);
        }
        drawClippedText(p, nameBox, qs(label), Qt::white, paintFont(KvText::caption(), 9), true);
    }
    // The marks are 14 px high and end 3 px above the wave strip: with the strip starting at y =
    // 40 they lie from 23 to 37.
    const double markTop = stripTop - 3 - 14;
    if (look.muteMark) {
        // A speaker with a cross, drawn rather than looked up: the icon set is not wired in yet.
        p.setPen(QPen(Qt::white, 1.2));
        const double x = hiddenLeft + 5, y = markTop + 2;
        p.drawRect(QRectF(x, y + 3, 3, 4));
        p.drawLine(QPointF(x + 6, y + 2), QPointF(x + 10, y + 8));
        p.drawLine(QPointF(x + 10, y + 2), QPointF(x + 6, y + 8));
    }
    if (look.speedBadge) {
        const QFont f = paintFont(KvText::caption(), 9);
        const QString text = qs(*look.speedBadge);
        // Measured with the font it is drawn in, plus 4 px on each side.
        const double tw = QFontMetricsF(f).horizontalAdvance(text) + 8;
        const QRectF chip(hiddenLeft + 4, markTop, tw, 14);
        QPainterPath path;
        path.addRoundedRect(chip, 4, 4);
        p.fillPath(path, argbOf(0xCC000000));
        drawClippedText(p, chip, text, Qt::white, f, false, Qt::AlignCenter);
    }
    p.setClipping(false);
    // Selection hides the reddish outline of a disabled clip.
    const QPen outline = selected ? QPen(Qt::white, 2)
                         : segment->enabled() ? QPen(argbOf(0x33FFFFFF), 1)
                                              : QPen(argbOf(0x33FF453A), 1);
    p.setPen(outline);
    p.setBrush(Qt::NoBrush);
    // A stroke lies half on each side of its path, so moving the path in by half the pen width
    // keeps all of it inside the tile: 1 px for the selected outline, 0.5 px for the others.
    const double inset = outline.widthF() / 2;
    p.drawRoundedRect(QRectF(inset, inset, W - 2 * inset, H - 2 * inset), 7, 7);
    p.restore();
}

bool SegmentTile::needsRepaint(const SegmentTile& old) const {
    return old.segment != segment || old.label != label || old.selected != selected || old.handles != handles ||
           old.handleWidth != handleWidth || old.still != still || old.hiddenLeft != hiddenLeft ||
           old.pixelsPerSecond != pixelsPerSecond || old.waveform != waveform || old.thumbW != thumbW ||
           old.thumbs != thumbs;
}

void GapTilePainter::paint(QPainter& p, QSizeF size) const {
    p.save();
    p.setRenderHint(QPainter::Antialiasing, true);
    QPen pen(selected ? argbOf(0xCCFFFFFF) : argbOf(0x33FFFFFF), 1, Qt::DashLine);
    p.setPen(pen);
    // The half pixel puts the 1 px pen exactly on one row of pixels, so the dashes are not smeared
    // over two.
    p.drawRoundedRect(QRectF(0.5, 0.5, size.width() - 1, size.height() - 1), 7, 7);
    drawClippedText(p, QRectF(0, 0, size.width(), size.height()), qs(label), KvColors::textFaint(),
                    paintFont(KvText::caption(), 9.5), false, Qt::AlignCenter);
    p.restore();
}

// ---- layer bars ----

void LayerBar::paint(QPainter& p, QSizeF size) const {
    if (!item.layer) return;
    const Layer& layer = *item.layer;
    const double W = size.width(), H = size.height();
    const auto look = layerBarLook(layer, W, handleWidth, handles);
    const auto kind = layerKindLook(layer);
    const QColor text = argbOf(0xFFF5F5F5);
    p.save();
    p.setRenderHint(QPainter::Antialiasing, true);
    QPainterPath body;
    body.addRoundedRect(QRectF(0, 0, W, H), 5, 5);
    p.setClipPath(body, Qt::IntersectClip);
    QColor fill = kind.colour;
    if (look.dimmed) fill.setAlphaF(0.45);
    p.fillRect(QRectF(0, 0, W, H), fill);
    // Only audio layers show a wave, even if a waveform is set on another kind.
    const bool hasWave = layer.asAudio() && waveform && !waveform->levels.empty();
    if (look.content) {
        const QRectF row(look.padding, 0, W - 2 * look.padding, H);
        const char* icon = locked ? "lock" : layer.hidden() ? "visibility_off" : kind.icon;
        (void)icon;  // the glyph itself comes with the shared icon lookup
        p.setPen(Qt::NoPen);
        p.setBrush(argbOf(0xCCF5F5F5));
        p.drawEllipse(QRectF(row.left(), H / 2 - 4, 8, 8));
        QRectF nameBox(row.left() + 14, 0, row.width() - 14, H);
        if (look.length) {
            const auto len = formatTimecode(std::chrono::milliseconds(layer.end() - layer.start()), true);
            QColor c = text;
            c.setAlphaF(0.8);
            drawClippedText(p, nameBox, qs(len), c, paintFont(KvText::mono(), 8.5), false,
                            Qt::AlignRight | Qt::AlignVCenter);
            nameBox.setRight(nameBox.right() - 44);
        }
        // The wave is painted afterwards, over the name, so the name gets a shadow whenever there
        // is one.
        drawClippedText(p, nameBox, qs(layerBarName(layer)), text, paintFont(KvText::caption(), 9.5), hasWave);
    }
    if (hasWave) {
        p.save();
        p.setOpacity(look.dimmed ? 0.35 : 0.7);
        p.translate(1, 1);
        // Starts at the layer's own trim, so the first bar shows the first sound heard. Size and
        // origin leave a 1 px margin all round.
        WavePainter{.waveform = waveform, .pixelsPerSecond = pixelsPerSecond,
                    .trimMs = layer.asAudio()->trimStart()}
            .paint(p, QSizeF(W - 2, H - 2));
        p.restore();
    }
    if (look.ticks) KeyframeTicksPainter{.layer = &layer}.paint(p, QSizeF(W, H));
    if (handles > 0) {
        QColor hc = text;
        hc.setAlphaF(handles == 2 ? 0.85 : 0.45);
        p.fillRect(QRectF(0, 0, look.h, H), hc);
        p.fillRect(QRectF(W - look.h, 0, look.h, H), hc);
        if (look.grips) {
            QColor g = kind.colour;
            g.setAlphaF(0.9);
            p.fillRect(QRectF(look.h / 2 - 0.75, H / 2 - 4.5, 1.5, 9), g);
            p.fillRect(QRectF(W - look.h / 2 - 0.75, H / 2 - 4.5, 1.5, 9), g);
        }
    }
    p.setClipping(false);
    // A single selection outranks a multiple one, which has the thinner line.
    const QPen outline = selected ? QPen(Qt::white, 2) : multiSelected ? QPen(Qt::white, 1.5) : QPen(argbOf(0x21FFFFFF), 1);
    p.setPen(outline);
    p.setBrush(Qt::NoBrush);
    const double inset = outline.widthF() / 2;
    p.drawRoundedRect(QRectF(inset, inset, W - 2 * inset, H - 2 * inset), 5, 5);
    p.restore();
}

bool LayerBar::needsRepaint(const LayerBar& old) const {
    return old.item.layer != item.layer || old.selected != selected || old.multiSelected != multiSelected ||
           old.handles != handles || old.handleWidth != handleWidth || old.locked != locked ||
           old.pixelsPerSecond != pixelsPerSecond || old.waveform != waveform;
}

// Leaves its pen and brush set on the painter. LayerBar sets both again before its outline and
// restores the painter at the end; another caller has to do the same.
void KeyframeTicksPainter::paint(QPainter& p, QSizeF size) const {
    if (!layer) return;
    const double W = size.width(), H = size.height();
    for (const double x : keyframeTickXs(*layer, W)) {
        QPainterPath d;
        // Holds the diamond, 3.5 px to each side, inside the bar: a keyframe at x = 0 is drawn at
        // 4. std::clamp needs its lower bound not to exceed the upper, so the bar must be at least
        // 8 px wide.
        const double cx = std::clamp(x, 4.0, W - 4), cy = H - 5;
        d.moveTo(cx, cy - 3.5);
        d.lineTo(cx + 3.5, cy);
        d.lineTo(cx, cy + 3.5);
        d.lineTo(cx - 3.5, cy);
        d.closeSubpath();
        p.fillPath(d, argbOf(0xFFFFD60A));
        p.setPen(QPen(argbOf(0xCC000000), 0.8));
        p.setBrush(Qt::NoBrush);
        p.drawPath(d);
    }
}

// ---- transition blocks and cut badges ----

void TransitionBlockPainter::paint(QPainter& p) const {
    // Unlike the tiles, a block is drawn at its own rectangle in the painter's coordinates, not
    // from the origin.
    const QRectF r = block.rect;
    p.save();
    p.setRenderHint(QPainter::Antialiasing, true);
    QPainterPath body;
    body.addRoundedRect(r, 6, 6);
    p.fillPath(body, argbOf(0xE61C1C1E));
    p.save();
    p.setClipRect(r.adjusted(2, 2, -2, -2), Qt::IntersectClip);  // a rect clip: cheap, and the stripes stay off the corners
    p.setPen(QPen(argbOf(0x1AFFFFFF), 1));
    // Begins one height to the left for the same reason as the hatch of a disabled clip.
    for (double x = r.left() - r.height(); x < r.right(); x += 6) {
        p.drawLine(QPointF(x, r.bottom()), QPointF(x + r.height(), r.top()));
    }
    p.restore();
    p.setPen(block.selected ? QPen(argbOf(0xFFFFD60A), 2) : QPen(argbOf(0xB3FFFFFF), 1.2));
    p.drawPath(body);
    // With a text below, the diamond moves up 6 px to make room. For a block centred at y = 30 its
    // centre is 24, its lower tip 33, and the text runs from 36 to 48.
    const QPointF c(r.center().x(), r.center().y() - (block.text ? 6 : 0));
    QPainterPath diamond;
    diamond.moveTo(c.x(), c.y() - 9);
    diamond.lineTo(c.x() + 9, c.y());
    diamond.lineTo(c.x(), c.y() + 9);
    diamond.lineTo(c.x() - 9, c.y());
    diamond.closeSubpath();
    p.fillPath(diamond, Qt::white);
    p.setPen(QPen(Qt::black, 1.2));
    p.drawLine(QPointF(c.x() - 4, c.y()), QPointF(c.x() + 4, c.y()));
    p.drawLine(QPointF(c.x() + 4, c.y()), QPointF(c.x() + 2, c.y() - 2));
    p.drawLine(QPointF(c.x() - 4, c.y()), QPointF(c.x() - 2, c.y() + 2));
    if (block.text) {
        drawClippedText(p, QRectF(r.left(), c.y() + 9 + 3, r.width(), 12), qs(*block.text), Qt::white,
                        paintFont(KvText::mono(), 9), false, Qt::AlignHCenter | Qt::AlignTop);
    }
    if (showHandles) {
        for (const int side : {-1, 1}) {
            // The grip is always 4 by 18, centred in the rectangle for that side; touch can change
            // where it stands but not its size.
            const QRectF h = block.handle(side, touch);
            p.fillRect(QRectF(h.center().x() - 2, h.center().y() - 9, 4, 18), argbOf(0xFFFFD60A));
        }
    }
    p.restore();
}

void CutBadgePainter::paint(QPainter& p, QRectF box) const {
    p.save();
    p.setRenderHint(QPainter::Antialiasing, true);
    const QPointF c = box.center();
    // Half the diagonal of a square 6 px narrower than the box, turned by 45 degrees. A 26 px box
    // gives a 20 px square and r = 14.1, so the tips reach about 1 px past the box and must not be
    // clipped to it.
    const double r = (box.width() - 6) / 2 * std::sqrt(2.0);
    QPainterPath d;
    d.moveTo(c.x(), c.y() - r);
    d.lineTo(c.x() + r, c.y());
    d.lineTo(c.x(), c.y() + r);
    d.lineTo(c.x() - r, c.y());
    d.closeSubpath();
    p.fillPath(d, argbOf(0xFF1C1C1E));
    p.setPen(QPen(argbOf(0x66FFFFFF), 1));
    p.drawPath(d);
    p.setPen(QPen(Qt::white, 1.4));
    p.drawLine(QPointF(c.x() - 4, c.y()), QPointF(c.x() + 4, c.y()));
    p.drawLine(QPointF(c.x(), c.y() - 4), QPointF(c.x(), c.y() + 4));
    p.restore();
}

// ---- scrollbar ----

void ScrollbarPainter::paint(QPainter& p, QSizeF size) const {
    const auto g = scrollbarGeometry(QRectF(QPointF(0, 0), size), position, visible, active);
    // No geometry means no bar, and the painter is left untouched.
    if (!g) return;
    QColor track = KvColors::text(), thumb = KvColors::text();
    track.setAlphaF(active ? 0.12 : 0.06);
    thumb.setAlphaF(active ? 0.85 : 0.45);
    p.save();
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setPen(Qt::NoPen);
    p.setBrush(track);
    // A radius of half the height rounds the ends fully.
    p.drawRoundedRect(g->track, g->track.height() / 2, g->track.height() / 2);
    p.setBrush(thumb);
    p.drawRoundedRect(g->thumb, g->thumb.height() / 2, g->thumb.height() / 2);
    p.restore();
}

}  // namespace tessaro

namespace tessaro {

void TrimBubblePainter::paint(QPainter& p, QRectF box) const {
    p.save();
    p.setRenderHint(QPainter::Antialiasing, true);
    QPainterPath path;
    path.addRoundedRect(box, 6, 6);
    p.fillPath(path, QColor::fromRgba(0xE61C1C1E));
    p.setPen(QPen(QColor::fromRgba(0x33FFFFFF), 1));
    p.drawPath(path);
    p.setPen(QColor::fromRgba(0xFFF5F5F5));
    // Has to come before the text is drawn, because the eliding below measures with the painter's
    // current font. The 12 px taken off there are the 6 px margins on both sides.
    p.setFont(KvText::mono().withSize(10).font());
    p.drawText(box.adjusted(6, 0, -6, 0), Qt::AlignCenter | Qt::TextSingleLine,
               QFontMetricsF(p.font()).elidedText(QString::fromStdString(text), Qt::ElideRight, box.width() - 12));
    p.restore();
}

void DottedLinePainter::paint(QPainter& p, double x, double top, double bottom) const {
    p.save();
    // Dots 2 px high with 2 px between them. The last is cut at the bottom: from 0 to 9 they start
    // at 0, 4 and 8, and the third is 1 px high.
    for (double y = top; y < bottom; y += 4) p.fillRect(QRectF(x, y, 1, std::min(2.0, bottom - y)), colour);
    p.restore();
}

}  // namespace tessaro
