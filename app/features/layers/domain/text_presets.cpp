/*
 * Holds the catalogue of text looks and the font weights offered per family. Each row of
 * buildPresets hands preset() a style, an animation and a few optional overrides, and preset()
 * packs them into a closure that makes a fresh look from a given text. The text is needed at that
 * moment because some presets pick keywords out of it. The list is built once, on the first call
 * of kTextPresets, and is not changed afterwards, so textPresetById can return pointers into it.
 */
#include "features/layers/domain/text_presets.h"

#include <utility>

namespace tessaro {

namespace {

// How a preset treats the words suggested from its text: off picks none, plain marks them with
// default options, and the others add an animation, hype a larger scale as well.
enum class AutoKeywords { off, plain, pop, glow, hype };

TextShadow shadowOf(Argb color, double blur, double dx, double dy) { return {true, color, blur, dx, dy}; }
const TextShadow kDropShadow = shadowOf(0x80000000, 18, 0, 6);
const TextShadow kOff{};

TextStroke strokeOf(Argb color, double width) {
    TextStroke s;
    s.color = color;
    s.width = width;
    return s;
}
const TextStroke kNoStroke{};

// The second colour comes last here so that backgrounds of one colour can leave it out, although
// TextBg takes it right after the first. Radius and pad therefore sit in different places in the
// two lists.
TextBg bgOf(TextBgKind kind, Argb color, double radius, double pad, Argb color2 = 0xFF555555) {
    return {kind, color, color2, radius, pad};
}
const TextBg kNoBg{};

// Rows are filled by position, so the order of these fields is part of every row below. A new
// field belongs at the end with a default, or the existing values would shift.
struct StyleRow {
    std::string font;
    int weight;
    double size;
    Argb color;
    Argb highlight;
    TextBg bg;
    TextStroke stroke;
    TextShadow shadow;
    // Runs after the fields above have been copied and may override them. It runs before the
    // keywords are assigned, so keywords set here would be lost.
    std::function<void(TextStyleSpec&)> other = {};
    AutoKeywords keywords = AutoKeywords::off;
};

struct AnimRow {
    std::string in, out, loop;
    std::int64_t dur;
    // Passed on as it is when empty. A row that needs only the callback after it must still spell
    // out std::nullopt to reach that place.
    std::optional<std::int64_t> outDur = std::nullopt;
    std::function<void(TextAnim&)> other = {};
};

// Optional overrides, named in the rows with designated initialisers, which C++ requires in
// declaration order. What a row leaves out reaches the look as an empty optional, which differs
// from a 0 or an empty string.
struct FieldRow {
    std::optional<std::string> role{};
    std::optional<double> x{}, y{}, rot{};
    std::optional<bool> brand{};
    std::optional<std::string> text{};
};

// Makes one KeywordSpec per suggested word, in the order suggested. With off the text is not even
// examined and the list stays empty.
KeywordList autoKeywords(std::string_view text, AutoKeywords mode) {
    KeywordList out;
    if (mode == AutoKeywords::off) return out;
    for (const auto& word : suggestKeywords(text, 1)) {
        KeywordSpec::Options o;
        if (mode == AutoKeywords::pop) o.anim = "pop";
        if (mode == AutoKeywords::glow) o.anim = "glow";
        if (mode == AutoKeywords::hype) {
            o.anim = "pop";
            o.scale = 1.25;
        }
        out.push_back(KeywordSpec::make(word, std::move(o)));
    }
    return out;
}

TextPreset preset(const char* id, const char* fr, const char* en, const char* sample, FieldRow fields, StyleRow st,
                  AnimRow an) {
    // The closure owns its rows and only reads them, so it can be called any number of times, and
    // one look cannot affect the next.
    auto build = [fields = std::move(fields), st = std::move(st), an = std::move(an)](std::string_view text) {
        TextPresetLook look;
        TextStyleSpec& s = look.style;
        s.font = st.font;
        s.weight = st.weight;
        s.size = st.size;
        s.color = st.color;
        s.highlight = st.highlight;
        s.bg = st.bg;
        s.stroke = st.stroke;
        s.shadow = st.shadow;
        if (st.other) st.other(s);
        // The words come from the text as passed in; the uppercase flag of the style does not
        // alter what is searched.
        s.keywords = autoKeywords(text, st.keywords);
        TextAnim& a = look.anim;
        a.inId = an.in;
        a.outId = an.out;
        a.loopId = an.loop;
        a.dur = an.dur;
        a.outDur = an.outDur;
        if (an.other) an.other(a);
        look.role = fields.role;
        look.x = fields.x;
        look.y = fields.y;
        look.rot = fields.rot;
        look.brand = fields.brand;
        look.text = fields.text;
        return look;
    };
    return TextPreset(id, fr, en, sample, std::move(build));
}

// Ready-made steps for the callback of a style row. A row has room for one callback, so a preset
// that needs two changes writes its own lambda, as "outline" does for line height and uppercase.
auto upper = [](TextStyleSpec& s) { s.uppercase = true; };
auto alignLeft = [](TextStyleSpec& s) { s.align = TextAlign::left; };

// Each row reads: id, French name, English name, sample, overrides, style, animation. Colours are
// ARGB with the alpha in the top byte. Ids must stay unique, since the lookup stops at the first
// match and a second row with the same id could not be reached by it.
std::vector<TextPreset> buildPresets() {
    using K = TextBgKind;
    std::vector<TextPreset> list;
    list.push_back(preset("title", "Titre", "Title", "Titre", {.role = "title"},
                          {"Poppins", 800, 112, 0xFFFFFFFF, 0xFFFFD60A, kNoBg, kNoStroke, kDropShadow},
                          {"pop", "fade", "none", 420}));
    list.push_back(preset("outline", "Contour", "Outline", "IMPACT", {},
                          {"Anton", 400, 140, 0xFFFFFFFF, 0xFFFFD60A, kNoBg, strokeOf(0xFF000000, 3), kOff,
                           [](TextStyleSpec& s) {
                               s.lineHeight = 1.0;
                               s.uppercase = true;
                           }},
                          {"slide_up", "slide_down", "none", 380}));
    list.push_back(preset("box", "Encadré", "Boxed", "Encadré", {},
                          {"Archivo Black", 400, 86, 0xFF000000, 0xFFFFD60A, bgOf(K::rounded, 0xFFFFFFFF, 20, 28),
                           kNoStroke, kOff},
                          {"bounce", "fade", "none", 600}));
    // The alpha 0xB3 is 179 of 255, so the box behind the text is about 70 percent opaque and the
    // picture shows through.
    list.push_back(preset("subtitle", "Sous-titre", "Subtitle", "Sous-titre", {.role = "caption", .y = 0.78},
                          {"Montserrat", 600, 62, 0xFFFFFFFF, 0xFFFFD60A, bgOf(K::rounded, 0xB3000000, 18, 24),
                           kNoStroke, kOff},
                          {"fade", "fade", "none", 250}));
    list.push_back(preset("karaoke", "Karaoké", "Karaoke", "KARAOKÉ", {},
                          {"Poppins", 900, 92, 0xFFFFFFFF, 0xFFFFD60A, kNoBg, strokeOf(0xFF000000, 2.5), kDropShadow,
                           upper},
                          {"karaoke", "fade", "none", 300}));
    list.push_back(preset("words", "Mot par mot", "Word by word", "MOT PAR MOT", {},
                          {"Montserrat", 800, 96, 0xFFFFFFFF, 0xFFFFD60A, kNoBg, strokeOf(0xFF000000, 2), kOff, upper},
                          {"word_by_word", "fade", "none", 300}));
    // The shadow has no offset and repeats the highlight colour, so it surrounds the letters
    // evenly as a halo instead of falling to one side.
    list.push_back(preset("neon", "Néon", "Neon", "Néon", {},
                          {"Righteous", 400, 110, 0xFFE8FDFF, 0xFF64D2FF, kNoBg, kNoStroke,
                           shadowOf(0xFF64D2FF, 34, 0, 0)},
                          {"blur_in", "fade", "glow", 500}));
    // The last argument is the second colour of the gradient; left out, it would fall back to the
    // grey default of bgOf.
    list.push_back(preset("gradient", "Dégradé", "Gradient", "Dégradé", {},
                          {"Poppins", 800, 84, 0xFFFFFFFF, 0xFFFFD60A,
                           bgOf(K::gradient, 0xFFFF2D55, 26, 30, 0xFFFF9F0A), kNoStroke, kOff},
                          {"zoom", "fade", "none", 420}));
    list.push_back(preset("typewriter", "Machine à écrire", "Typewriter", "Typewriter_", {},
                          {"Space Grotesk", 600, 68, 0xFFFFFFFF, 0xFFFFD60A, kNoBg, kNoStroke, kOff, alignLeft},
                          {"typewriter", "fade", "none", 900}));
    // Sets both coordinates, unlike the caption rows, which give only y and leave x empty.
    list.push_back(preset("lower", "Bandeau", "Lower third", "Prénom Nom",
                          {.role = "lower_third", .x = 0.36, .y = 0.82},
                          {"Inter", 700, 54, 0xFFFFFFFF, 0xFFFFD60A, bgOf(K::solid, 0xE6000000, 22, 26), kNoStroke,
                           kOff, alignLeft},
                          {"slide_right", "slide_left", "none", 450}));
    // A blur of 0 with an offset of 8 by 8 gives a hard-edged copy of the letters instead of a
    // soft shadow.
    list.push_back(preset("comic", "BD", "Comic", "BOUM !", {},
                          {"Bangers", 400, 140, 0xFFFFD60A, 0xFFFFD60A, kNoBg, strokeOf(0xFF000000, 4),
                           shadowOf(0xFF000000, 0, 8, 8)},
                          {"bounce", "pop", "wobble", 650}));
    list.push_back(preset("hand", "Manuscrit", "Handwritten", "Merci !", {},
                          {"Caveat", 700, 130, 0xFFFFFFFF, 0xFFFFD60A, kNoBg, kNoStroke, kDropShadow},
                          {"fade", "fade", "float", 500}));
    list.push_back(preset("elegant", "Élégant", "Elegant", "Élégance", {},
                          {"Playfair Display", 600, 100, 0xFFFFFFFF, 0xFFFFD60A, kNoBg, kNoStroke, kOff,
                           [](TextStyleSpec& s) {
                               s.letterSpacing = 2;
                               s.italic = true;
                           }},
                          {"blur_in", "fade", "none", 700}));
    // The one row that sets brand; in all others it stays empty, which is not the same as false.
    list.push_back(preset("cta", "Appel à l’action", "Call to action", "Abonne-toi",
                          {.role = "cta", .y = 0.72, .brand = true},
                          {"Poppins", 800, 70, 0xFFFFFFFF, 0xFFFFD60A, bgOf(K::rounded, 0xFFFF2D55, 40, 34), kNoStroke,
                           kOff},
                          {"pop", "fade", "pulse", 450}));
    list.push_back(preset("rise", "Montée", "Rise", "Une idée", {},
                          {"Rubik", 800, 100, 0xFFFFFFFF, 0xFFFFD60A, kNoBg, kNoStroke, kOff},
                          {"rise", "fade", "none", 600}));
    list.push_back(preset("drop", "Chute", "Drop", "WOW", {},
                          {"Bebas Neue", 400, 170, 0xFFFFFFFF, 0xFFFFD60A, kNoBg, strokeOf(0xFF000000, 2), kDropShadow},
                          {"drop", "fade", "none", 700}));
    // The callback lowers nothing but the line height; the keyword mode follows it as the last
    // value of the style row.
    list.push_back(preset("kalvio_title", "Titre Signature", "Signature title", "Votre idée en motion",
                          {.role = "title"},
                          {"Poppins", 700, 112, 0xFFFFFFFF, 0xFFE5484D, kNoBg, kNoStroke, kOff,
                           [](TextStyleSpec& s) { s.lineHeight = 1.06; }, AutoKeywords::plain},
                          {"word_by_word", "fade", "none", 550}));
    // The empty braces stand for an empty callback, which preset() skips; they are needed to reach
    // the keyword mode behind it. The same form appears in "neon_kw".
    list.push_back(preset("kalvio_caption", "Sous-titre Signature", "Signature caption", "Un rendu vraiment pro",
                          {.role = "caption", .y = 0.847},
                          {"Poppins", 700, 46, 0xFFFFFFFF, 0xFFFFC542, bgOf(K::rounded, 0xE817161C, 26, 24), kNoStroke,
                           kOff, {}, AutoKeywords::plain},
                          {"word_by_word", "fade", "none", 400}));
    // Keywords here get both the "pop" animation and a scale of 1.25, whereas "karaokePop" uses
    // the animation alone.
    list.push_back(preset("hype", "Hype", "Hype", "TROP FORT", {.role = "caption", .y = 0.7},
                          {"Montserrat", 900, 84, 0xFFFFFFFF, 0xFFFFD60A, kNoBg, strokeOf(0xFF000000, 3), kDropShadow,
                           upper, AutoKeywords::hype},
                          {"word_by_word", "fade", "none", 350}));
    // Shares both display names with "neon", so only the id tells the two apart. This one picks
    // keywords and has no loop, while "neon" loops with "glow".
    list.push_back(preset("neon_kw", "Néon", "Neon", "Effet néon", {},
                          {"Righteous", 400, 96, 0xFFFFFFFF, 0xFF00E5FF, kNoBg, kNoStroke,
                           shadowOf(0xCC00E5FF, 24, 0, 0), {}, AutoKeywords::glow},
                          {"blur_in", "fade", "none", 500}));
    list.push_back(preset("news_kw", "Info", "News", "Ce qu’il faut savoir", {.role = "lower_third", .y = 0.8},
                          {"Anton", 400, 72, 0xFF111111, 0xFFE11D48, bgOf(K::solid, 0xFFFFFFFF, 22, 22), kNoStroke,
                           kOff, upper, AutoKeywords::plain},
                          {"slide_right", "slide_left", "none", 420}));
    // inEase has no column in the animation row, so the callback sets it once the ids and
    // durations are in place.
    list.push_back(preset("lowerThirdBar", "Bandeau à barre", "Lower third bar", "Prénom Nom",
                          {.role = "lower_third", .x = 0.34, .y = 0.83},
                          {"Outfit", 700, 56, 0xFFFFFFFF, 0xFFFFD60A, bgOf(K::gradient, 0xFFE8552B, 6, 24, 0xFFB0255A),
                           kNoStroke, kOff, alignLeft},
                          {"wipe", "wipe", "none", 550, std::nullopt, [](TextAnim& a) { a.inEase = "out"; }}));
    list.push_back(preset("terminalType", "Terminal", "Terminal", "> hello_world", {},
                          {"Space Mono", 700, 60, 0xFF39FF88, 0xFFFFD60A, bgOf(K::rounded, 0xE60A0F0B, 12, 26),
                           kNoStroke, shadowOf(0x9939FF88, 16, 0, 0), alignLeft},
                          {"typewriter", "fade", "blink", 1100, std::nullopt, [](TextAnim& a) {
                               a.loopSpeed = 0.5;
                               a.amount = 0.4;
                           }}));
    // The text colour itself is translucent: alpha 0xCC is 204 of 255, or 80 percent, while the
    // stroke is opaque.
    list.push_back(preset("karaokePop", "Karaoké pop", "Karaoke pop", "CHANTE AVEC MOI", {.role = "caption", .y = 0.74},
                          {"Unbounded", 800, 78, 0xCCFFFFFF, 0xFFFF4FD8, kNoBg, strokeOf(0xFF1A0526, 3), kDropShadow,
                           upper, AutoKeywords::pop},
                          {"karaoke", "fade", "none", 300}));
    // Highlight, stroke and shadow share one colour; changing the tint of the sign means changing
    // all three.
    list.push_back(preset("neonSign", "Enseigne néon", "Neon sign", "OPEN", {},
                          {"Monoton", 400, 120, 0xFFFFE6F7, 0xFFFF2D95, kNoBg, strokeOf(0xFFFF2D95, 2),
                           shadowOf(0xFFFF2D95, 40, 0, 0)},
                          {"flicker", "flicker", "glow", 900}));
    // Uses both callbacks: the one in the style row adjusts the TextStyleSpec, the one in the
    // animation row the TextAnim.
    list.push_back(preset("kineticSlam", "Impact cinétique", "Kinetic slam", "BOOM", {},
                          {"Anton", 400, 190, 0xFFFFFFFF, 0xFFFFD60A, kNoBg, strokeOf(0xFF000000, 4),
                           shadowOf(0xFFE5484D, 0, 10, 10),
                           [](TextStyleSpec& s) {
                               s.lineHeight = 0.95;
                               s.uppercase = true;
                           }},
                          {"slam", "zoom", "shake", 420, std::nullopt, [](TextAnim& a) { a.amount = 1.2; }}));
    list.push_back(preset("stickerTag", "Autocollant", "Sticker", "NOUVEAU", {.rot = -6.0},
                          {"Fredoka", 700, 80, 0xFF111111, 0xFFFFD60A, bgOf(K::rounded, 0xFFFFD60A, 30, 26), kNoStroke,
                           shadowOf(0x66000000, 10, 0, 8), upper},
                          {"pop", "pop", "jelly", 500}));
    // Gives the exit a duration of its own, 500 against a dur of 800; rows with four animation
    // values leave outDur empty.
    list.push_back(preset("quoteSerif", "Citation", "Quote", "« Ose. »", {},
                          {"DM Serif Display", 400, 96, 0xFFFFF8EC, 0xFFFFD60A, kNoBg, kNoStroke,
                           shadowOf(0x99000000, 24, 0, 6),
                           [](TextStyleSpec& s) {
                               s.lineHeight = 1.15;
                               s.italic = true;
                           }},
                          {"rise", "fade", "none", 800, 500}));
    // The only preset that returns a text of its own. The sample and the text override are
    // separate values that happen to be equal, so a new wording has to be entered in both.
    list.push_back(preset("countdownGo", "Compte à rebours", "Countdown", "3 2 1 GO!", {.text = "3 2 1 GO!"},
                          {"Bungee", 400, 140, 0xFFFFFFFF, 0xFF30D158, kNoBg, strokeOf(0xFF0B0B0F, 4), kDropShadow},
                          {"popWords", "zoom", "none", 2400, 400}));
    list.push_back(preset("breakingNews", "Flash info", "Breaking news", "DERNIÈRE MINUTE",
                          {.role = "lower_third", .y = 0.82},
                          {"Oswald", 700, 66, 0xFFFFFFFF, 0xFFFFD60A, bgOf(K::solid, 0xFFD70015, 22, 22), kNoStroke,
                           kOff,
                           [](TextStyleSpec& s) {
                               s.letterSpacing = 2;
                               s.uppercase = true;
                           }},
                          {"slide_right", "wipe", "pulse", 450, std::nullopt, [](TextAnim& a) { a.amount = 0.3; }}));
    list.push_back(preset("retroArcade", "Arcade rétro", "Retro arcade", "PLAYER 1", {},
                          {"Press Start 2P", 400, 64, 0xFFFFE600, 0xFFFFD60A, kNoBg, kNoStroke,
                           shadowOf(0xFFFF2D95, 0, 6, 6), upper},
                          {"flicker", "fade", "blink", 700, std::nullopt, [](TextAnim& a) { a.loopSpeed = 0.75; }}));
    list.push_back(preset("markerNote", "Feutre", "Marker note", "À retenir !", {.rot = -3.0},
                          {"Permanent Marker", 400, 110, 0xFFFFFFFF, 0xFFFFD60A, kNoBg, kNoStroke, kDropShadow},
                          {"wipe", "fade", "float", 900}));
    // StyleRow has no column for a gradient on the letters, so the callback builds one. The white
    // in the row is still stored as the plain colour beside it.
    list.push_back(preset("luxuryGold", "Luxe doré", "Luxury gold", "PRESTIGE", {},
                          {"Abril Fatface", 400, 120, 0xFFFFFFFF, 0xFFFFD60A, kNoBg, kNoStroke,
                           shadowOf(0x80000000, 20, 0, 6),
                           [](TextStyleSpec& s) {
                               s.letterSpacing = 6;
                               s.uppercase = true;
                               GradientSpec g;
                               g.kind = "linear";
                               g.angle = 90;
                               // Stops are given as position and colour, ascending from 0 to 1,
                               // with the darkest gold in the middle so that both ends look lit.
                               g.stops = {{0.0, 0xFFFFE08A}, {0.5, 0xFFD4A017}, {1.0, 0xFFFFF2C2}};
                               s.gradient = g;
                           }},
                          {"tracking", "fade", "none", 1000, 500}));
    list.push_back(preset("followMe", "Suis-moi", "Follow me", "Suis-moi ❤", {.role = "cta", .y = 0.72},
                          {"Plus Jakarta Sans", 800, 70, 0xFFFFFFFF, 0xFFFFD60A,
                           bgOf(K::gradient, 0xFF833AB4, 44, 32, 0xFFFD1D1D), kNoStroke, kOff},
                          {"swing", "pop", "heartbeat", 700}));
    // The negative dx puts the unblurred shadow 5 to the left, with no vertical shift, so it reads
    // as a displaced colour copy of the letters.
    list.push_back(preset("glitchTitle", "Titre glitch", "Glitch title", "SIGNAL", {},
                          {"Syne", 800, 130, 0xFFFFFFFF, 0xFFFFD60A, kNoBg, kNoStroke, shadowOf(0xCC00E5FF, 0, -5, 0),
                           upper},
                          {"glitch", "glitch", "shake", 600, std::nullopt, [](TextAnim& a) { a.amount = 0.5; }}));
    list.push_back(preset("chapterTitle", "Chapitre", "Chapter", "CHAPITRE 1", {.role = "title"},
                          {"Big Shoulders Display", 800, 120, 0xFFF2F2F7, 0xFFFFD60A, kNoBg, kNoStroke, kOff,
                           [](TextStyleSpec& s) {
                               s.letterSpacing = 14;
                               s.uppercase = true;
                           }},
                          {"tracking", "blur_in", "none", 900, 600}));
    return list;
}

}  // namespace

// Initialisation of a local static is thread-safe in C++, so the first callers may come from
// several threads at once. The reference stays valid until the program ends.
const std::vector<TextPreset>& kTextPresets() {
    static const std::vector<TextPreset> list = buildPresets();
    return list;
}

// Compares ids exactly, including case, and walks the list from the start. An unknown id gives
// null, which the caller has to check; the pointer belongs to the list and must not be deleted.
const TextPreset* textPresetById(std::string_view id) {
    for (const auto& p : kTextPresets()) {
        if (p.id == id) return &p;
    }
    return nullptr;
}

// The presets above keep to the weights listed here for their font, and those with an unlisted
// family, such as Anton or Bangers, use 400. A new preset should hold to this, or its weight would
// be missing from the choices for its own font.
std::vector<int> weightsFor(std::string_view family) {
    static const std::vector<int> w300to900{300, 400, 500, 600, 700, 800, 900};
    static const std::vector<int> w300to700{300, 400, 500, 600, 700};
    static const std::vector<int> w300to800{300, 400, 500, 600, 700, 800};
    static const std::vector<int> w400to700{400, 500, 600, 700};
    // The shared ranges are copied into the table, so they must be declared before it. Names are
    // string literals, which lets the table hold them as views.
    static const std::vector<std::pair<std::string_view, std::vector<int>>> table{
        {"Poppins", {400, 500, 600, 700, 800, 900}},
        {"Montserrat", w300to900},
        {"Inter", w300to900},
        {"Rubik", w300to900},
        {"Space Grotesk", w300to700},
        {"Oswald", w300to700},
        {"Playfair Display", {400, 500, 600, 700, 800, 900}},
        {"Caveat", w400to700},
        {"Barlow Condensed", {400, 700, 800}},
        {"Big Shoulders Display", w300to900},
        {"Bricolage Grotesque", w300to800},
        {"DM Sans", w300to900},
        {"Dancing Script", w400to700},
        {"EB Garamond", {400, 500, 600, 700, 800}},
        {"Fredoka", w300to700},
        {"Kanit", {400, 700, 900}},
        {"Lexend", w300to900},
        {"Libre Baskerville", w400to700},
        {"Lora", w400to700},
        {"Manrope", w300to800},
        {"Nunito", w300to900},
        {"Outfit", w300to900},
        {"Plus Jakarta Sans", w300to800},
        {"Raleway", w300to900},
        {"Roboto Mono", w300to700},
        {"Sora", w300to800},
        {"Space Mono", {400, 700}},
        {"Syne", {400, 500, 600, 700, 800}},
        {"Teko", w300to700},
        {"Unbounded", w300to900},
        {"Urbanist", w300to900},
        {"Work Sans", w300to900},
    };
    for (const auto& [name, weights] : table) {
        if (name == family) return weights;
    }
    // Families outside the table offer the regular weight alone; a name that differs only in case
    // ends up here too.
    return {400};
}

}  // namespace tessaro
