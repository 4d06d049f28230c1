/*
 * Copies caption words with changes, converts them to and from JSON, and lays a caption block out
 * as rows and text. The JSON form leaves out optional fields at their defaults, and reading puts
 * the same defaults back, so the two directions must change together. A block's text is built from
 * its rows, which keeps the line breaks of both in step.
 */
#include "features/captions/domain/caption.h"

namespace tessaro {

CaptionWord CaptionWord::copyWith(const Patch& p) const {
    CaptionWord w = *this;
    // Presence decides, not content: an empty string that is set replaces the text, while an unset
    // field keeps the old value.
    if (p.text) w.text = *p.text;
    if (p.start) w.start = *p.start;
    if (p.end) w.end = *p.end;
    if (p.emphasis) w.emphasis = *p.emphasis;
    if (p.noEmphasis) w.noEmphasis = *p.noEmphasis;
    if (p.lang) w.lang = p.lang;
    // Has to follow the assignment above, so that a patch with both a language and clearLang ends
    // without a language.
    if (p.clearLang) w.lang.reset();
    if (p.color) w.color = p.color;
    if (p.clearColor) w.color.reset();
    if (p.size) w.size = *p.size;
    if (p.breakBefore) w.breakBefore = *p.breakBefore;
    if (p.glueBefore) w.glueBefore = *p.glueBefore;
    return w;
}

Json CaptionWord::toJson() const {
    Json o = Json::object();
    o["src"] = sourceId;
    o["t"] = text;
    o["s"] = toMs(start);
    o["e"] = toMs(end);
    // Written only when true; a missing key reads back as false.
    if (emphasis) o["x"] = true;
    if (noEmphasis) o["nx"] = true;
    if (lang) o["l"] = *lang;
    if (color) o["c"] = *color;
    // A NaN size is not 1 and is written too; JSON has no NaN, so it becomes null
    // and reads back as 1.
    if (!(size == 1.0)) o["z"] = size;
    if (breakBefore) o["b"] = true;
    if (glueBefore) o["g"] = true;
    return o;
}

CaptionWord CaptionWord::fromJson(const Json& obj) {
    json::requireObject(obj, "caption word");
    CaptionWord w;
    w.sourceId = json::requireString(obj, "src");
    w.text = json::requireString(obj, "t");
    w.start = json::requireMsAsUs(obj, "s");
    w.end = json::requireMsAsUs(obj, "e");
    w.emphasis = json::readBool(obj, "x", false);
    w.noEmphasis = json::readBool(obj, "nx", false);
    w.lang = json::readOptString(obj, "l");
    if (const auto c = json::readOptInt(obj, "c")) w.color = static_cast<Argb>(*c);
    w.size = json::readNumber(obj, "z", 1.0);
    w.breakBefore = json::readBool(obj, "b", false);
    w.glueBefore = json::readBool(obj, "g", false);
    return w;
}

std::vector<std::vector<CaptionWord>> CaptionLine::rows() const {
    // Starts with one row, so a block without words yields a single empty row, not an empty list.
    std::vector<std::vector<CaptionWord>> out(1);
    for (std::size_t i = 0; i < words.size(); ++i) {
        // Five words with breaks {0, 2} give rows of two and three words; indexes past the last
        // word are never looked up.
        if (i > 0 && rowBreaks.count(i) && !out.back().empty()) out.emplace_back();
        out.back().push_back(words[i]);
    }
    return out;
}

std::string CaptionLine::text() const {
    std::string out;
    bool firstRow = true;
    for (const auto& row : rows()) {
        if (!firstRow) out += '\n';
        firstRow = false;
        for (std::size_t i = 0; i < row.size(); ++i) {
            if (i > 0) out += ' ';
            out += row[i].text;
        }
    }
    return out;
}

}  // namespace tessaro
