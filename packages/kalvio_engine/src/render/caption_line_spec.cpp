/*
 * Turns the loosely typed captions map into caption lines and words, keeping the struct defaults
 * for fields that are absent or of the wrong type. The frame renderer calls it once, in its
 * constructor, and later picks the line to draw by the word times filled in here.
 */
#include "render/caption_line_spec.h"

namespace kalvio {

std::vector<CaptionLineSpec> CaptionLineSpec::parseLines(const tk::EncodableMap& captions) {
    std::vector<CaptionLineSpec> lines;
    const tk::EncodableValue* enabled = captions.find("enabled");
    if (!enabled || !enabled->isBool() || !enabled->get<bool>()) return lines;
    const tk::EncodableValue* list = captions.find("lines");
    if (!list) return lines;
    const auto maps = list->asListOf<tk::EncodableMap>();
    if (!maps) return lines;
    for (const tk::EncodableMap& m : *maps) {
        CaptionLineSpec line;
        if (const auto* v = m.find("src"); v && v->isString()) line.src = v->get<std::string>();
        if (const auto* w = m.find("words")) {
            // A word list with an element that is not a map leaves the line without words, but the
            // line is still added, so indices keep matching the list.
            if (const auto words = w->asListOf<tk::EncodableMap>()) {
                for (const tk::EncodableMap& wm : *words) {
                    CaptionWordSpec word;
                    if (const auto* v = wm.find("t"); v && v->isString()) word.text = v->get<std::string>();
                    // Word times arrive in milliseconds: 1500 is stored as 1.5.
                    if (const auto* v = wm.find("s"); v && v->isNumber()) word.s = v->asDouble() / 1000.0;
                    if (const auto* v = wm.find("e"); v && v->isNumber()) word.e = v->asDouble() / 1000.0;
                    if (const auto* v = wm.find("k"); v && v->isBool()) word.keyword = v->get<bool>();
                    if (const auto* v = wm.find("c"); v && v->isNumber()) word.color = v->asUint32();
                    if (const auto* v = wm.find("z"); v && v->isNumber()) word.size = v->asDouble();
                    line.words.push_back(std::move(word));
                }
            }
        }
        lines.push_back(std::move(line));
    }
    return lines;
}

}  // namespace kalvio
