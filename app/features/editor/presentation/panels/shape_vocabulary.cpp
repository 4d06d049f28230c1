/*
 * Answers three separate questions about a shape kind, given as a string: its translated label,
 * its starting parameters and its starting aspect. Each has a fallback for a kind it does not
 * list: the kind's own text, an empty map and 1. A new kind therefore works without an entry here,
 * but shows its raw key as its label.
 */
#include "features/editor/presentation/panels/shape_vocabulary.h"

#include "l10n/l10n.h"

#include <unordered_map>

namespace tessaro {

QString shapeLabel(std::string_view kind, const L10n& l10n) {
    using Message = const QString& (L10n::*)() const;
    // Built once, yet it stores getters rather than texts, so each call reads the label from the
    // l10n it was given. The keys view string literals, which last as long as the program.
    static const std::unordered_map<std::string_view, Message> messages = {
        {"rect", &L10n::shapeRect},         {"rounded", &L10n::shapeRounded},   {"ellipse", &L10n::shapeEllipse},
        {"triangle", &L10n::shapeTriangle}, {"polygon", &L10n::shapePolygon},   {"star", &L10n::trStar},
        {"badge", &L10n::shapeBadge},       {"heart", &L10n::trHeart},          {"arrow", &L10n::shapeArrow},
        {"line", &L10n::shapeLine},         {"bubble", &L10n::shapeBubble},     {"diamond", &L10n::shapeDiamond},
        {"cross", &L10n::shapeCross},       {"ring", &L10n::shapeRing},         {"ribbon", &L10n::shapeRibbon},
        {"burst", &L10n::shapeBurst},       {"cloud", &L10n::shapeCloud},       {"chevron", &L10n::shapeChevron},
        {"arrowCurve", &L10n::shapeArrowCurve}, {"swoosh", &L10n::shapeSwoosh}, {"path", &L10n::shapePath},
        {"brush", &L10n::shapeBrush}};
    auto it = messages.find(kind);
    // The size is passed along because a string_view need not end in a null.
    return it == messages.end() ? QString::fromUtf8(kind.data(), static_cast<qsizetype>(kind.size()))
                                : (l10n.*(it->second))();
}

PropMap shapeDefaultParams(std::string_view kind) {
    if (kind == "polygon") return PropMap{{"sides", 6}};
    if (kind == "star") return PropMap{{"points", 5}, {"inner", 0.42}};
    if (kind == "badge") return PropMap{{"points", 12}, {"inner", 0.8}};
    if (kind == "bubble") return PropMap{{"tail", 0.3}};
    if (kind == "cross") return PropMap{{"thick", 0.34}};
    if (kind == "ring") return PropMap{{"thick", 0.25}};
    return PropMap{};
}

double shapeDefaultAspect(std::string_view kind) {
    if (kind == "line") return 0.03;
    if (kind == "arrow") return 0.5;
    if (kind == "bubble") return 0.75;
    if (kind == "ribbon") return 0.3;
    if (kind == "cloud") return 0.65;
    if (kind == "arrowCurve") return 0.8;
    if (kind == "swoosh") return 0.16;
    return 1;
}

}  // namespace tessaro
