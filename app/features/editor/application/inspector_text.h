// Decisions of the text inspector: its tabs, the weight kept across a font
// change, the shadow switch, the outline chips, when the highlight colour is
// offered, and the typing run that makes one undo step of a burst of typing.
#pragma once

#include "model/layer.h"

#include <QString>
#include <optional>
#include <string>
#include <vector>

namespace tessaro {

class L10n;

enum class TextTab { text, keywords, style, bg, stroke, shadow, anim, look, layer };
const std::vector<TextTab>& textTabs();
std::string textTabName(TextTab t);
QString textTabLabel(const L10n& l10n, TextTab t);
// "kwdemo" first, then "edtab", else the text tab.
TextTab initialTextTab(bool kwdemo, const std::optional<std::string>& edtab);

// The offered weight nearest to `current`; the earlier one on a tie.
std::int64_t nearestWeight(const std::vector<int>& offered, std::int64_t current);

// Switching on a shadow with no blur and no drop gives it blur 16 and drop 6.
TextShadow toggledShadow(const TextShadow& s, bool on);

const std::vector<double>& outlineChipWidths();
// The chip of this width, when there is one.
std::optional<double> outlineChip(double width);
QString outlineChipLabel(const L10n& l10n, double width);

// Karaoke in or out, or a glow loop.
bool highlightOffered(const TextAnim& anim);

// Whether the field opens focused: the default text or its upper case.
bool textWantsFocus(const L10n& l10n, const std::string& text);

// A slider's text: pixels above a maximum of 1, else a rounded percentage.
QString styleSliderText(double max, double v);

// One undo step per run of typing. The run ends on focus loss, Escape and any
// other commit, so a later keystroke opens a step of its own.
class TypingRun {
public:
    // True when this keystroke opens the run (the caller takes a checkpoint).
    bool begin() {
        if (open_) return false;
        open_ = true;
        return true;
    }
    void end() { open_ = false; }
    bool open() const { return open_; }

private:
    bool open_ = false;
};

}  // namespace tessaro
