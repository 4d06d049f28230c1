/*
 * Draws a style tile by mapping its size onto a 360-unit wide frame, filling a dark diagonal
 * gradient and handing a sample line to CaptionPainter. The constructor settles the caption time,
 * and paint looks the sample line up by text. The sample cache is shared across tiles behind a
 * mutex, so tiles with the same text draw the same line object.
 */
#include "features/captions/presentation/caption_style_thumb.h"

#include "model/caption_split.h"
#include "features/captions/render/caption_painter.h"

#include <QLinearGradient>
#include <QString>

#include <algorithm>
#include <map>
#include <mutex>

namespace tessaro {

namespace {

constexpr double kRefWidth = 360;

}  // namespace

const CaptionLine* captionThumbSampleLine(const std::string& text) {
    static std::mutex m;
    // Entries are not erased and map nodes do not move, so a returned pointer stays valid after
    // the lock is released.
    static std::map<std::string, std::optional<CaptionLine>> cache;
    std::lock_guard lock(m);
    auto it = cache.find(text);
    if (it == cache.end()) {
        std::vector<CaptionWordPtr> words;
        const QStringList tokens = QString::fromStdString(text).split(u' ', Qt::SkipEmptyParts);
        // Word i runs from 600 i to 600 i + 560 ms, so the rest time of 900 ms falls inside the
        // second word.
        for (qsizetype i = 0; i < tokens.size(); ++i) {
            words.push_back(makeCaptionWord({.sourceId = "thumb",
                                             .text = tokens[i].toStdString(),
                                             .start = fromMs(i * 600),
                                             .end = fromMs(i * 600 + 560)}));
        }
        const auto lines = splitCaptions(words, {12, 22, 2, fromMs(600), fromMs(3000), fromMs(30000)});
        std::optional<CaptionLine> first;
        if (!lines.empty()) first = lines.front();
        it = cache.emplace(text, std::move(first)).first;
    }
    return it->second ? &*it->second : nullptr;
}

double captionThumbHeight(double width) {
    // A tile 80 wide gets 57.6; one 120 wide would get 86.4 and is held at 72.
    return width > 160 ? 0.625 * width : std::clamp(0.72 * width, 44.0, 72.0);
}

std::int64_t captionThumbTimeAt(std::int64_t elapsedMs) {
    // The second modulo lifts negative times into the loop: -500 gives 2500.
    const std::int64_t phase = ((elapsedMs % 3000) + 3000) % 3000;
    return phase < 2600 ? phase : kCaptionThumbRestMs;
}

CaptionThumbPainter::CaptionThumbPainter(CaptionStylePtr style, std::string text, std::optional<std::int64_t> tMs)
    : style_(std::move(style)), text_(std::move(text)), t_(tMs.value_or(kCaptionThumbRestMs)) {}

bool CaptionThumbPainter::shouldRepaint(const CaptionThumbPainter& old) const {
    return style_ != old.style_ || t_ != old.t_ || text_ != old.text_;
}

void CaptionThumbPainter::paint(QPainter& canvas, QSizeF size) const {
    if (size.width() <= 0 || size.height() <= 0) return;
    // Keeps the tile's proportions: 180 x 90 becomes a frame of 360 x 180.
    const double h = size.height() * kRefWidth / size.width();
    canvas.save();
    canvas.setClipRect(QRectF(QPointF(0, 0), size), Qt::IntersectClip);
    canvas.scale(size.width() / kRefWidth, size.width() / kRefWidth);
    const QRectF frame(0, 0, kRefWidth, h);
    canvas.fillRect(frame, QColor::fromRgba(0xFF1C1C1E));
    QLinearGradient backdrop(frame.topLeft(), frame.bottomRight());
    backdrop.setColorAt(0, QColor::fromRgba(0xFF3A2F5C));
    backdrop.setColorAt(1, QColor::fromRgba(0xFF1C1C1E));
    canvas.fillRect(frame, backdrop);
    if (const CaptionLine* line = captionThumbSampleLine(text_)) {
        CaptionPainter(style_, QSizeF(kRefWidth, h), 0.78, 0.5).paint(canvas, *line, fromMs(t_));
    }
    canvas.restore();
}

}  // namespace tessaro
