/*
 * Supplies caption styles by id and adapts them, and decides which words of a line count as
 * keywords. byId searches the built-in table, then an installable catalogue lookup, and ends at a
 * default, so an unknown id still gives a style. withBrand and withOverrides are meant to be
 * chained in that order, each answering the same pointer when it has nothing to change and a new
 * style otherwise. Styles are shared and constant; the mutable shared state is the catalogue
 * lookup, guarded by a mutex, and the keyword memo kept on each line.
 */
#include "model/caption_style.h"

#include "model/keywords.h"

#include <QString>

#include <cmath>
#include <mutex>
#include <unordered_set>

namespace tessaro {

namespace {

// Joins the type name, a dot and the value's name from the same tables the JSON code uses, so
// renaming an entry there changes both.
template <class E, class Names>
std::string qualified(std::string_view type, E v, const Names& names) {
    return std::string(type) + "." + json::enumToName(v, names);
}

// Copies each row into a shared constant style, in table order. That order is the order of
// builtIns, and the first row is byId's last resort.
std::vector<CaptionStylePtr> makeBuiltIns() {
    using S = CaptionStyle;
    // The rows are filled by position, so they depend on the order of the fields in CaptionStyle.
    // Swapping two fields of the same type would still compile and silently change the styles.
    // Colours carry alpha in the top byte: 0x99FFFFFF is white at 153 / 255 = 60 percent.
    const S table[] = {
        S{"clean", "Minimal", 600, 26, false, 0xFFFFFFFF, 0xFFFFFFFF, std::nullopt, 0xFF000000, 0, true, CaptionAnimation::none, std::nullopt, 0, std::nullopt, std::nullopt, 10, std::nullopt, std::nullopt, 0x80000000, {0, 0}, 8, CaptionAppear::fade, false},
        S{"pop", "Pop", 700, 30, true, 0xFFFFFFFF, 0xFFFFFFFF, std::nullopt, 0xFF000000, 3, true, CaptionAnimation::pop, std::nullopt, 0, std::nullopt, std::nullopt, 10, std::nullopt, std::nullopt, 0x80000000, {0, 0}, 8, CaptionAppear::pop, false},
        S{"karaoke", "Karaoké", 700, 30, false, 0x99FFFFFF, 0xFFFFFFFF, std::nullopt, 0xFF000000, 3, true, CaptionAnimation::karaoke, std::nullopt, 0, std::nullopt, std::nullopt, 10, std::nullopt, std::nullopt, 0x80000000, {0, 0}, 8, CaptionAppear::none, false},
        S{"box", "Boîte", 700, 30, true, 0xFFFFFFFF, 0xFF000000, 0xFFFFFFFF, 0xFF000000, 0, true, CaptionAnimation::bounce, std::nullopt, 0, std::nullopt, std::nullopt, 10, std::nullopt, std::nullopt, 0x80000000, {0, 0}, 8, CaptionAppear::none, false},
        S{"type", "Machine à écrire", 500, 24, false, 0xFFFFFFFF, 0xFFFFFFFF, std::nullopt, 0xFF000000, 3, true, CaptionAnimation::none, std::nullopt, 0, std::nullopt, std::nullopt, 10, std::nullopt, std::nullopt, 0x80000000, {0, 0}, 8, CaptionAppear::typewriter, false},
        S{"tiktok", "TikTok", 900, 32, true, 0xFFFFFFFF, 0xFFFFFFFF, std::nullopt, 0xFF000000, 6, true, CaptionAnimation::pop, std::nullopt, 0, std::nullopt, std::nullopt, 10, std::nullopt, std::nullopt, 0x80000000, {0, 0}, 8, CaptionAppear::words, false},
        S{"vexaro", "Vexaro", 900, 30, true, 0xFFFFFFFF, 0xFF22C55E, std::nullopt, 0xFF000000, 4, true, CaptionAnimation::pop, std::nullopt, 0, 0xFFFFD60A, std::nullopt, 10, std::nullopt, std::nullopt, 0x80000000, {0, 0}, 8, CaptionAppear::pop, true},
        S{"neon", "Néon", 800, 30, false, 0xFFE6FBFF, 0xFF00E5FF, std::nullopt, 0xFF1B0A3C, 1.5, true, CaptionAnimation::karaoke, std::nullopt, 0, std::nullopt, std::nullopt, 10, 0xFF00E5FF, std::nullopt, 0x80000000, {0, 0}, 8, CaptionAppear::fade, false},
        S{"serif", "Élégant", 600, 30, false, 0xFFFFF8E7, 0xFFF2C26B, std::nullopt, 0xFF000000, 0, true, CaptionAnimation::none, std::string("Playfair Display"), 0, std::nullopt, std::nullopt, 10, std::nullopt, std::nullopt, 0x80000000, {0, 0}, 8, CaptionAppear::fade, true},
        S{"bubble", "Bulle", 700, 26, false, 0xFF111111, 0xFF7B61FF, std::nullopt, 0xFF000000, 0, false, CaptionAnimation::karaoke, std::nullopt, 0, std::nullopt, 0xF2FFFFFF, 14, std::nullopt, std::nullopt, 0x80000000, {0, 0}, 8, CaptionAppear::pop, false},
        S{"gradient", "Dégradé", 900, 30, true, 0xFFFFFFFF, 0xFFFFFFFF, std::nullopt, 0xFF14001F, 2.5, true, CaptionAnimation::pop, std::nullopt, 0, std::nullopt, std::nullopt, 10, std::nullopt, std::vector<Argb>{0xFFFF5F6D, 0xFFFFC371}, 0x80000000, {0, 0}, 8, CaptionAppear::slide, false},
        S{"underline", "Souligné", 700, 28, false, 0xFFFFFFFF, 0xFFFF6B57, std::nullopt, 0xFF000000, 0, true, CaptionAnimation::underline, std::nullopt, 0, std::nullopt, std::nullopt, 10, std::nullopt, std::nullopt, 0x80000000, {0, 0}, 8, CaptionAppear::fade, false},
        S{"shadow", "Ombre portée", 800, 30, false, 0xFFFFFFFF, 0xFFFFD60A, std::nullopt, 0xFF000000, 0, true, CaptionAnimation::karaoke, std::nullopt, 0, std::nullopt, std::nullopt, 10, std::nullopt, std::nullopt, 0xCC000000, {0, 4}, 2, CaptionAppear::slide, false},
        S{"condensed", "Condensé", 400, 38, true, 0xFFFFFFFF, 0xFFFFD60A, std::nullopt, 0xFF000000, 0, true, CaptionAnimation::dim, std::string("Bebas Neue"), 1.5, std::nullopt, std::nullopt, 10, std::nullopt, std::nullopt, 0x80000000, {0, 0}, 8, CaptionAppear::words, false},
        S{"hype", "Hype", 800, 30, true, 0xFFFFFFFF, 0xFFFFD60A, std::nullopt, 0xFF000000, 3, true, CaptionAnimation::pop, std::nullopt, 0, std::nullopt, std::nullopt, 10, std::nullopt, std::nullopt, 0x80000000, {0, 0}, 8, CaptionAppear::none, true},
        S{"kalvio", "Signature", 700, 28, false, 0xFFFFFFFF, 0xFFFFC542, std::nullopt, 0xFF000000, 0, true, CaptionAnimation::none, std::nullopt, 0, std::nullopt, std::nullopt, 10, std::nullopt, std::nullopt, 0x80000000, {0, 0}, 8, CaptionAppear::none, true},
        S{"fresh", "Fresh", 700, 30, true, 0xFFFFFFFF, 0xFF22C55E, std::nullopt, 0xFF000000, 3, true, CaptionAnimation::bounce, std::nullopt, 0, std::nullopt, std::nullopt, 10, std::nullopt, std::nullopt, 0x80000000, {0, 0}, 8, CaptionAppear::none, true},
        S{"coral", "Coral", 700, 30, false, 0xB3FFFFFF, 0xFFFF6B57, std::nullopt, 0xFF000000, 3, true, CaptionAnimation::karaoke, std::nullopt, 0, std::nullopt, std::nullopt, 10, std::nullopt, std::nullopt, 0x80000000, {0, 0}, 8, CaptionAppear::none, true},
        S{"mono", "Mono", 800, 30, true, 0xFFFFFFFF, 0xFF000000, 0xFFFFFFFF, 0xFF000000, 0, true, CaptionAnimation::pop, std::nullopt, 0, std::nullopt, std::nullopt, 10, std::nullopt, std::nullopt, 0x80000000, {0, 0}, 8, CaptionAppear::none, true},
        S{"marker", "Surligneur", 800, 28, false, 0xFFFFFFFF, 0xFF111111, 0xE6FFE14D, 0xFF000000, 0, false, CaptionAnimation::marker, std::string("Montserrat"), 0, std::nullopt, std::nullopt, 10, std::nullopt, std::nullopt, 0x80000000, {0, 0}, 8, CaptionAppear::fade, false},
        S{"glowPop", "Halo", 800, 30, false, 0xFFE9E9F2, 0xFFFFE066, std::nullopt, 0xFF0B0B1A, 2, true, CaptionAnimation::glow, std::string("Poppins"), 0, std::nullopt, std::nullopt, 10, std::nullopt, std::nullopt, 0x80000000, {0, 0}, 8, CaptionAppear::pop, false},
        S{"beast", "Beast", 400, 40, true, 0xFFFFFFFF, 0xFFFFE600, std::nullopt, 0xFF000000, 7, true, CaptionAnimation::bounce, std::string("Bangers"), 1, 0xFFFF3B30, std::nullopt, 10, std::nullopt, std::nullopt, 0xFF000000, {0, 3}, 0, CaptionAppear::words, true},
        S{"podcast", "Podcast", 700, 25, false, 0xFFFFFFFF, 0xFFFFFFFF, std::nullopt, 0xFF000000, 0, true, CaptionAnimation::dim, std::string("Manrope"), 0, std::nullopt, 0xD914141A, 12, std::nullopt, std::nullopt, 0x80000000, {0, 0}, 8, CaptionAppear::fade, false},
        S{"retroPixel", "Pixel", 400, 17, true, 0xFF39FF88, 0xFFFFE600, std::nullopt, 0xFF000000, 3, true, CaptionAnimation::none, std::string("Press Start 2P"), 0, std::nullopt, std::nullopt, 10, std::nullopt, std::nullopt, 0xFF0B3D1F, {2, 2}, 0, CaptionAppear::typewriter, false},
        S{"sunset", "Coucher de soleil", 800, 26, true, 0xFFFFFFFF, 0xFFFFFFFF, std::nullopt, 0xFF2A0A2E, 2, true, CaptionAnimation::karaoke, std::string("Unbounded"), 0, std::nullopt, std::nullopt, 10, std::nullopt, std::vector<Argb>{0xFFFFD86F, 0xFFFC6262, 0xFFB24592}, 0x80000000, {0, 0}, 8, CaptionAppear::slide, false},
        S{"bold3d", "Relief 3D", 400, 30, true, 0xFFFFFFFF, 0xFF00D1FF, std::nullopt, 0xFF000000, 0, true, CaptionAnimation::pop, std::string("Archivo Black"), 0, std::nullopt, std::nullopt, 10, std::nullopt, std::nullopt, 0xFFFF2D95, {3, 3}, 0, CaptionAppear::pop, false},
        S{"neonPink", "Néon rose", 400, 30, false, 0xFFFFE6F4, 0xFFFF2D95, std::nullopt, 0xFF2A0518, 1.5, true, CaptionAnimation::glow, std::string("Righteous"), 0, std::nullopt, std::nullopt, 10, 0xFFFF2D95, std::nullopt, 0x80000000, {0, 0}, 8, CaptionAppear::fade, false},
        S{"cinemaClassic", "Cinéma", 400, 24, false, 0xFFFFF3B0, 0xFFFFF3B0, std::nullopt, 0xCC000000, 1.5, true, CaptionAnimation::none, std::string("Libre Baskerville"), 0, std::nullopt, std::nullopt, 10, std::nullopt, std::nullopt, 0xB3000000, {0, 2}, 4, CaptionAppear::fade, false},
        S{"storyBox", "Story", 800, 27, false, 0xFFFFFFFF, 0xFFFFE14D, std::nullopt, 0xFF000000, 0, false, CaptionAnimation::karaoke, std::string("Plus Jakarta Sans"), 0, std::nullopt, 0xFFE1306C, 18, std::nullopt, std::nullopt, 0x80000000, {0, 0}, 8, CaptionAppear::pop, false},
    };
    std::vector<CaptionStylePtr> out;
    for (const S& s : table) out.push_back(std::make_shared<const CaptionStyle>(s));
    return out;
}

// A static inside a function is created at first use, so the mutex is ready even if a style is
// requested while other globals are still being set up.
std::mutex& lookupMutex() {
    static std::mutex m;
    return m;
}
// Hands out a mutable reference, so it may be touched only while lookupMutex is held, as byId and
// setCatalogLookup do.
CaptionStyle::CatalogLookup& catalogLookup() {
    static CaptionStyle::CatalogLookup lookup;
    return lookup;
}

// A word as compared with the suggestion: leading marks and trailing marks
// (but "%", "€" and "$") removed, lower-cased.
QString keywordForm(const std::string& text) {
    const QString s = QString::fromStdString(text);
    qsizetype a = 0, b = s.size();
    while (a < b && !s[a].isLetterOrNumber()) ++a;
    // The two ends are treated differently: "«50%»," becomes "50%", while "$5" loses its sign and
    // becomes "5". A word without a letter or digit ends up empty.
    auto keepsTail = [](QChar c) { return c.isLetterOrNumber() || c == u'%' || c == QChar(0x20AC) || c == u'$'; };
    while (b > a && !keepsTail(s[b - 1])) --b;
    return s.mid(a, b - a).toLower();
}

}  // namespace

std::string toString(CaptionAnimation v) { return qualified("CaptionAnimation", v, kCaptionAnimationNames); }
std::string toString(CaptionAppear v) { return qualified("CaptionAppear", v, kCaptionAppearNames); }
std::string toString(CaptionPosition v) { return qualified("CaptionPosition", v, kCaptionPositionNames); }
std::string toString(CaptionSplitMode v) { return qualified("CaptionSplitMode", v, kCaptionSplitModeNames); }

// Works on a copy and changes only the fields a patch knows; the others, such as the id, come
// through unchanged. For the two optional backgrounds, a clear flag wins over a value.
CaptionStyle CaptionStyle::copyWith(const Patch& p) const {
    CaptionStyle s = *this;
    if (p.textColor) s.textColor = *p.textColor;
    if (p.highlightColor) s.highlightColor = *p.highlightColor;
    if (p.clearHighlightBackground) s.highlightBackground.reset();
    else if (p.highlightBackground) s.highlightBackground = p.highlightBackground;
    if (p.strokeColor) s.strokeColor = *p.strokeColor;
    if (p.strokeWidth) s.strokeWidth = *p.strokeWidth;
    // There is no clear flag for the keyword colour, so a patch can set it but not remove it.
    if (p.keywordColor) s.keywordColor = p.keywordColor;
    if (p.animation) s.animation = *p.animation;
    if (p.clearBackground) s.background.reset();
    else if (p.background) s.background = p.background;
    if (p.appear) s.appear = *p.appear;
    return s;
}

// Built once, at the first call, and kept until the program ends, so references to the list and
// its entries stay valid. The language makes the first call safe from several threads.
const std::vector<CaptionStylePtr>& CaptionStyle::builtIns() {
    static const std::vector<CaptionStylePtr> styles = makeBuiltIns();
    return styles;
}

// Built-in styles are searched first, so a catalogue entry with the same id is never reached. The
// result is one of the table's styles or a non-null answer from the lookup, so callers need no
// null test.
CaptionStylePtr CaptionStyle::byId(std::string_view id) {
    for (const auto& s : builtIns()) {
        if (s->id == id) return s;
    }
    // The lookup is copied under the lock and called after it is released. Calling it under the
    // lock would deadlock if it came back to byId or setCatalogLookup, because the mutex is not
    // recursive, and it would hold up other threads.
    CatalogLookup lookup;
    {
        std::lock_guard lock(lookupMutex());
        lookup = catalogLookup();
    }
    if (lookup) {
        // A null answer means the catalogue does not know the id either, and the search goes on to
        // the default.
        if (auto s = lookup(id)) return s;
    }
    for (const auto& s : builtIns()) {
        if (s->id == "pop") return s;
    }
    return builtIns().front();
}

// An empty lookup turns the catalogue off. A byId call that has already taken its copy may still
// run the old lookup after this returns, so whatever that lookup refers to must live long enough.
void CaptionStyle::setCatalogLookup(CatalogLookup lookup) {
    std::lock_guard lock(lookupMutex());
    catalogLookup() = std::move(lookup);
}

// Recolours text, highlight and stroke colour from the brand but keeps the style's character:
// stroke width, animation, caption background and keyword colour stay as they were. Without a
// brand, or with one that is not applied, the style itself is returned.
CaptionStylePtr CaptionStyle::withBrand(const CaptionStylePtr& style, const std::optional<BrandSpec>& brand) {
    if (!brand || !brand->applied) return style;
    const bool boxed = style->highlightBackground.has_value();
    const bool karaoke = style->animation == CaptionAnimation::karaoke;
    CaptionStyle s = *style;
    // Karaoke styles tell words apart by opacity, so the text gets the caption colour at 0.6 and
    // the highlight below the same colour at 1.0. In the other styles the text takes the caption
    // colour unchanged.
    s.textColor = karaoke ? withAlpha(brand->caption, 0.6) : brand->caption;
    // The box is tested first: a highlighted word on a box needs the brand's text colour to go
    // with the textBg set next, even in a karaoke style. Without a box, karaoke takes the opaque
    // caption colour and the rest take the accent.
    s.highlightColor = boxed ? brand->text : !karaoke ? brand->accent : withAlpha(brand->caption, 1.0);
    // The brand recolours an existing word box; a style without one does not gain it.
    if (boxed) s.highlightBackground = brand->textBg;
    else s.highlightBackground.reset();
    s.strokeColor = brand->stroke;
    return std::make_shared<const CaptionStyle>(std::move(s));
}

// Lays the project's own choices over a style, which may already carry the brand. effectiveStyle
// calls it after withBrand, so a chosen colour beats the brand's.
CaptionStylePtr CaptionStyle::withOverrides(const CaptionStylePtr& style, const Overrides& o) {
    // This test must name every override passed on below. One missing here would be ignored
    // whenever it is the only one set.
    if (!o.animation && !o.appear && !o.background && !o.clearBackground && !o.highlight && !o.strokeWidth &&
        !o.textColor) {
        return style;
    }
    // The highlight override goes to both the highlight and the keyword colour. In "vexaro", whose
    // keywords are 0xFFFFD60A, choosing red turns the highlighted word and the keywords red;
    // otherwise the old keyword colour would remain beside the new one.
    return std::make_shared<const CaptionStyle>(style->copyWith({.textColor = o.textColor,
                                                                 .highlightColor = o.highlight,
                                                                 .strokeWidth = o.strokeWidth,
                                                                 .keywordColor = o.highlight,
                                                                 .animation = o.animation,
                                                                 .background = o.background,
                                                                 .clearBackground = o.clearBackground,
                                                                 .appear = o.appear}));
}

// Answers one flag per word of the line, in word order. A mark on the word itself decides first,
// and the automatic suggestion fills in only where there is none.
std::vector<bool> captionKeywordFlags(const CaptionLine& line, const CaptionStyle& style) {
    // Of the style, only autoKeywords affects the result, so two memo slots are enough and styles
    // that agree on it share one.
    auto& memo = line.memo().keywordFlags[style.autoKeywords ? 1 : 0];
    // The size test rejects a memo that does not match the line's word count, since callers index
    // the flags by word.
    if (memo && memo->size() == line.words().size()) return *memo;
    std::unordered_set<std::u16string> suggested;
    if (style.autoKeywords) {
        // The suggestion is drawn from the whole line, so the words are joined with spaces first;
        // the text is only needed when the style asks for automatic keywords.
        std::string joined;
        for (const auto& w : line.words()) {
            if (!joined.empty()) joined += ' ';
            joined += w->text;
        }
        for (const auto& k : suggestKeywords(joined, 1)) {
            // Lower-cased like keywordForm, because the two are compared for exact equality below.
            suggested.insert(QString::fromStdString(k).toLower().toStdU16String());
        }
    }
    std::vector<bool> flags;
    flags.reserve(line.words().size());
    for (const auto& w : line.words()) {
        // The order settles conflicts: a word marked both ways counts as emphasised, and
        // noEmphasis blocks a suggestion. With "50%" suggested, the unmarked line "Gagnez 50% ici"
        // gives false, true, false, and a suggested word that occurs twice is flagged both times.
        if (w->emphasis) flags.push_back(true);
        else if (w->noEmphasis) flags.push_back(false);
        else flags.push_back(!suggested.empty() && suggested.count(keywordForm(w->text).toStdU16String()) > 0);
    }
    // The memo keeps its own copy, so a caller may change the vector it receives without affecting
    // later calls.
    memo = flags;
    return flags;
}

}  // namespace tessaro
