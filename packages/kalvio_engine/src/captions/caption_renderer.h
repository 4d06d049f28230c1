#pragma once

#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include <QFont>
#include <QImage>

#include "captions/caption_style_spec.h"
#include "image/image.h"
#include "render/caption_line_spec.h"

namespace kalvio {

// Where a caption line stands at one moment: the word being spoken (-1 for
// none), how many words are laid out and how many have ended.
struct CaptionWordState {
    int active = -1;
    int shown = 0;
    int ended = 0;
    bool operator==(const CaptionWordState&) const = default;
};

// Draws the burnt-in caption line of an export: the line's words, centred in
// rows, with the spoken word highlighted in the style's animation. One per
// export spec; calls on one renderer are made one at a time.
class CaptionRenderer {
public:
    // How long a line stays up after its last word ends.
    static constexpr double holdAfterLastWord = 0.15;
    // Drawn images kept; the whole cache is emptied when it holds more.
    static constexpr size_t cacheLimit = 64;

    CaptionRenderer(CaptionStyleSpec style, int width, int height);

    const CaptionStyleSpec& style() const { return style_; }

    // The frame-sized picture of `line` (number `lineIndex` in the export spec) at
    // source time `t`, transparent where no caption is drawn; a null image when
    // no picture can be made (a frame size of zero). Frames with the same word
    // state share one cached picture.
    Image image(const CaptionLineSpec& line, int lineIndex, double t);

    // The same picture as an 8-bit RGBA (premultiplied) bitmap, never cached.
    std::optional<QImage> draw(const CaptionLineSpec& line, double t) const;

    // The caption font of the style's weight at `pixelSize`.
    QFont font(double pixelSize) const;
    // The face the style's weight asks for: "Poppins-Regular" below 500,
    // "Poppins-Medium" at 500, "Poppins-SemiBold" at 600, else "Poppins-Bold".
    static std::string faceName(int weight);

    // The caption unit in pixels: width / 360 × scale.
    double unit() const;

    size_t cacheSize() const { return cache_.size(); }

    // True while `line` is on screen at source time `t`: from its first word's
    // start until holdAfterLastWord after its last word's end.
    static bool shows(const CaptionLineSpec& line, double t);

    static CaptionWordState wordState(const CaptionLineSpec& line, double t, const std::string& animation);
    // "line-active-shown-ended", e.g. "3-1-5-1".
    static std::string stateKey(int lineIndex, const CaptionWordState& state);

    // Words (by width) broken into rows no wider than `maxWidth` with `gap`
    // between words; a word wider than the row stands alone. Word indices per row.
    static std::vector<std::vector<int>> wrap(const std::vector<double>& widths, double maxWidth, double gap);
    // The vertical centre of a block `blockHeight` high asked at `fraction` of
    // `frameHeight`, kept inside the frame; the bottom edge wins when the block
    // is taller than the frame.
    static double blockCentre(double blockHeight, double fraction, double frameHeight);
    // The colour word `index` of the line is drawn in.
    static QColor wordColour(const CaptionStyleSpec& style, const CaptionWordSpec& word, int index,
                             const CaptionWordState& state);
    // The colour of the pill behind the spoken word, when the style draws one.
    static std::optional<QColor> pillColour(const CaptionStyleSpec& style);
    // The fraction of the height the block centres on for the style.
    double centreFraction() const;

private:
    CaptionStyleSpec style_;
    int width_;
    int height_;
    std::unordered_map<std::string, Image> cache_;
};

}  // namespace kalvio
