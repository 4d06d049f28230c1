/*
 * Computes how one unit of animated text (a letter, a word or the whole text) looks at a given
 * moment of its layer. The ids in a TextAnim are looked up in the catalogue, whose unit and
 * stagger decide how the text is cut and how the starts are spread. evaluateUnit then turns the
 * time into a progress per unit, runs the entrance, karaoke, exit and loop formulas, and merges
 * their states. Results depend only on the arguments, even for the random effects, so frames can
 * be computed in any order. emphasisState stands apart and is not part of that merge.
 */
#include "model/text_animations.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>

#include "model/json.h"
#include "model/keyframes.h"

namespace tessaro {

namespace {


// SplitMix64: the sequence depends only on the seed, so a frame always looks the same.
class SeededRandom {
public:
    explicit SeededRandom(std::int64_t seed) : state_(static_cast<std::uint64_t>(seed)) {}
    double next() {
        state_ += 0x9E3779B97F4A7C15ULL;
        std::uint64_t z = state_;
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        z ^= z >> 31;
        // The top 53 bits fill a double's precision exactly, so the result lies in [0, 1) and does
        // not reach 1.
        return static_cast<double>(z >> 11) * 0x1.0p-53;
    }

private:
    std::uint64_t state_;
};

// Times within one step share a seed, so a jitter holds still for that step: 24 * x gives 24
// positions per unit of x.
std::int64_t seedOf(double v) { return static_cast<std::int64_t>(std::floor(v)); }

TextAnimDef def(const char* id, const char* fr, const char* en, AnimUnit unit = AnimUnit::whole, double stagger = 0,
                bool forOut = true) {
    return {id, fr, en, unit, stagger, forOut};
}

struct Split {
    double duration;
    double delay;
};

// Spreads the starts of `count` units over a span; each unit runs for `duration`.
Split splitSpan(double span, double stagger, int index, int count) {
    if (count > 1 && stagger > 0) {
        // A higher stagger shortens each unit's run, but not below 1.5 times an even share, so
        // neighbours still overlap. With span 1000, stagger 0.6 and 5 units, each runs max(400,
        // 300) = 400 and the starts are 0, 150, 300, 450 and 600. The last one ends exactly at
        // 1000.
        const double d = std::min(span, std::max((1 - stagger) * span, 1.5 * span / count));
        return {d, (span - d) * index / (count - 1)};
    }
    // A single unit, or no stagger, uses the whole span and starts at once.
    return {span, 0};
}

double entranceSpan(const TextAnimDef& entry, double layerMs, double dur, int count) {
    double d0 = dur;
    // Staggered entrances get at least 45 ms per letter or 160 ms per word, so long text is not
    // rushed. With dur 400, 20 letters ask for 900 ms, but a 1000 ms layer caps that at 600.
    if (entry.stagger > 0) d0 = std::max(dur, count * (entry.unit == AnimUnit::chars ? 45.0 : 160.0));
    return std::min(0.6 * layerMs, d0);
}

}  // namespace

// --- Catalogue ---

const std::vector<TextAnimDef>& TextAnimations::entries() {
    static const std::vector<TextAnimDef> list{
        def("none", "Aucune", "None"),
        def("fade", "Fondu", "Fade"),
        def("pop", "Pop", "Pop"),
        def("bounce", "Rebond", "Bounce"),
        def("zoom", "Zoom", "Zoom"),
        def("slide_up", "Glisse ↑", "Slide ↑"),
        def("slide_down", "Glisse ↓", "Slide ↓"),
        def("slide_left", "Glisse ←", "Slide ←"),
        def("slide_right", "Glisse →", "Slide →"),
        def("blur_in", "Flou", "Blur"),
        def("typewriter", "Machine à écrire", "Typewriter", AnimUnit::chars, 1.0),
        def("word_by_word", "Mot par mot", "Word by word", AnimUnit::words, 1.0),
        def("karaoke", "Karaoké", "Karaoke", AnimUnit::words, 0, false),
        def("rise", "Montée", "Rise", AnimUnit::words, 0.6),
        def("drop", "Chute", "Drop", AnimUnit::chars, 0.6),
        def("wave", "Vague", "Wave", AnimUnit::chars, 0.7),
        def("spin", "Tourbillon", "Spin"),
        def("stretch", "Étirement", "Stretch"),
        def("flip", "Bascule", "Flip"),
        def("glitch", "Glitch", "Glitch"),
        def("wipe", "Tracé", "Draw on"),
        def("slam", "Impact", "Slam"),
        def("flicker", "Néon qui s’allume", "Neon flicker"),
        def("popWords", "Mots qui sautent", "Popping words", AnimUnit::words, 0.85),
        def("swing", "Balancement", "Swing"),
        def("tracking", "Lettres qui se resserrent", "Tracking in", AnimUnit::chars, 0),
    };
    return list;
}

const std::vector<TextAnimDef>& TextAnimations::loops() {
    static const std::vector<TextAnimDef> list{
        entries().front(),
        def("pulse", "Pulsation", "Pulse"),
        def("float", "Flottement", "Float"),
        def("wobble", "Balancier", "Wobble"),
        def("shake", "Tremblement", "Shake"),
        def("blink", "Clignotement", "Blink"),
        def("wave", "Vague", "Wave", AnimUnit::chars),
        def("glow", "Halo", "Glow"),
        def("heartbeat", "Battement", "Heartbeat"),
        def("jelly", "Gelée", "Jelly"),
    };
    return list;
}

// An unknown id gives the first entry, "none", so callers need no check. The reference stays valid
// because the list is static.
const TextAnimDef& TextAnimations::byId(std::string_view id) {
    const auto& list = entries();
    for (const auto& e : list) {
        if (e.id == id) return e;
    }
    return list.front();
}

// --- TextAnim ---

TextAnim TextAnim::fromJson(const Json& obj) {
    TextAnim a;
    if (!obj.is_object()) return a;
    a.inId = json::readString(obj, "in", a.inId);
    a.outId = json::readString(obj, "out", a.outId);
    a.loopId = json::readString(obj, "loop", a.loopId);
    a.dur = json::readRoundedClamped(obj, "dur", 400, 0, 20000);
    a.outDur = json::readOptRounded(obj, "outDur");
    a.inEase = json::readOptString(obj, "inEase");
    a.outEase = json::readOptString(obj, "outEase");
    a.loopSpeed = json::readClamped(obj, "loopSpeed", 1.0, 0.1, 8.0);
    a.amount = json::readClamped(obj, "amount", 1.0, 0.0, 3.0);
    return a;
}

Json TextAnim::toJson() const {
    Json out = Json::object();
    out["in"] = inId;
    out["out"] = outId;
    out["loop"] = loopId;
    out["dur"] = dur;
    if (outDur) out["outDur"] = *outDur;
    if (inEase) out["inEase"] = *inEase;
    if (outEase) out["outEase"] = *outEase;
    // Speed and amount are written only when they differ from the value the reader falls back to.
    if (loopSpeed != 1) out["loopSpeed"] = loopSpeed;
    if (amount != 1) out["amount"] = amount;
    return out;
}

TextAnim TextAnim::copyWith(const Patch& p) const {
    TextAnim a = *this;
    if (p.inId) a.inId = *p.inId;
    if (p.outId) a.outId = *p.outId;
    if (p.loopId) a.loopId = *p.loopId;
    if (p.dur) a.dur = *p.dur;
    if (p.outDur) a.outDur = p.outDur;
    if (p.inEase) a.inEase = p.inEase;
    if (p.outEase) a.outEase = p.outEase;
    if (p.loopSpeed) a.loopSpeed = *p.loopSpeed;
    if (p.amount) a.amount = *p.amount;
    // Clears come last and win over an ease set in the same patch. outDur has no clear flag, so it
    // can only be replaced.
    if (p.clearInEase) a.inEase.reset();
    if (p.clearOutEase) a.outEase.reset();
    return a;
}

// --- UnitState ---

UnitState UnitState::combine(const UnitState& o) const {
    UnitState s;
    // Factors multiply and offsets add, so effects stack: opacity 0.5 from an entrance and 0.25
    // from a blink give 0.125. Glow takes the stronger side and reveal the smaller, so the less
    // revealed state wins.
    s.opacity = opacity * o.opacity;
    s.dx = dx + o.dx;
    s.dy = dy + o.dy;
    s.scale = scale * o.scale;
    s.scaleX = scaleX * o.scaleX;
    s.scaleY = scaleY * o.scaleY;
    s.rotation = rotation + o.rotation;
    s.blur = blur + o.blur;
    s.highlight = highlight || o.highlight;
    s.glow = std::max(glow, o.glow);
    s.split = split + o.split;
    s.reveal = std::min(reveal, o.reveal);
    return s;
}

// Scales move away from 1 rather than 0: a scale of 2.2 with k 0.5 becomes 1.6, and k 0 gives 1.
// Opacity, highlight, glow and reveal are left alone, so an amount of 0 removes the motion but
// keeps the fade.
UnitState UnitState::amplify(double k) const {
    if (k == 1) return *this;
    UnitState s = *this;
    s.dx *= k;
    s.dy *= k;
    s.rotation *= k;
    s.blur *= k;
    s.split *= k;
    s.scale = 1 + (scale - 1) * k;
    s.scaleX = 1 + (scaleX - 1) * k;
    s.scaleY = 1 + (scaleY - 1) * k;
    return s;
}

// States that agree after rounding to these decimals give the same text. A new field that changes
// the look must be added to the format too, or different states would share a key.
std::string UnitState::key() const {
    const auto format = [this](char* buf, std::size_t size) {
        return std::snprintf(buf, size, "%.3f,%.3f,%.3f,%.3f,%.3f,%.3f,%.3f,%.2f,%s,%.2f,%.3f,%.3f", opacity, dx, dy,
                             scale, scaleX, scaleY, rotation, blur, highlight ? "true" : "false", glow, split, reveal);
    };
    // Sized by a first pass, so no value is ever cut short (huge values print many digits).
    const int needed = format(nullptr, 0);
    // The extra byte holds the terminator snprintf writes and is cut off again below. A negative
    // result, its error value, counts as length 0.
    std::string out(static_cast<std::size_t>(std::max(needed, 0)) + 1, '\0');
    format(out.data(), out.size());
    out.resize(static_cast<std::size_t>(std::max(needed, 0)));
    return out;
}

// --- Formulas ---

UnitState entranceState(std::string_view id, double x, int index, int count) {
    UnitState s;
    // Progress 1 is the rest state, returned before any formula so that a unit settles exactly,
    // even for effects with random jitter. Exits use the same formulas with progress falling from
    // 1 to 0.
    if (x >= 1) return s;
    // Fast start, slow end: x 0.5 already gives 0.875, so slide_up has only 1.4 * 0.125 = 0.175
    // left to travel.
    const double d = 1 - std::pow(1 - x, 3);
    const double back = EaseX::apply(Ease::back, x);
    const double elastic = EaseX::apply(Ease::elastic, x);
    const double bounce = EaseX::apply(Ease::bounce, x);
    const double inOut = EaseX::apply(Ease::easeInOut, x);
    if (id == "none" || id == "karaoke") return s;
    if (id == "typewriter" || id == "word_by_word") {
        // A hard switch: the unit is hidden at progress 0 and fully shown right after.
        s.opacity = x > 0 ? 1 : 0;
    } else if (id == "pop") {
        s.opacity = std::min(1.0, 3 * x);
        s.scale = 0.4 + 0.6 * back;
    } else if (id == "bounce") {
        s.opacity = std::min(1.0, 4 * x);
        s.dy = -1.2 * (1 - bounce);
    } else if (id == "zoom") {
        s.opacity = d;
        s.scale = 2.2 - 1.2 * d;
    } else if (id == "slide_up") {
        s.opacity = d;
        s.dy = 1.4 * (1 - d);
    } else if (id == "slide_down") {
        s.opacity = d;
        s.dy = -1.4 * (1 - d);
    } else if (id == "slide_left") {
        s.opacity = d;
        s.dx = 3 * (1 - d);
    } else if (id == "slide_right") {
        s.opacity = d;
        s.dx = -3 * (1 - d);
    } else if (id == "blur_in") {
        s.opacity = d;
        s.scale = 1.08 - 0.08 * d;
        s.blur = 0.5 * (1 - d);
    } else if (id == "rise") {
        s.opacity = d;
        s.dy = 0.9 * (1 - back);
    } else if (id == "drop") {
        s.opacity = std::min(1.0, 3 * x);
        s.dy = -1.6 * (1 - bounce);
    } else if (id == "wave") {
        s.opacity = d;
        s.dy = 0.8 * (1 - elastic);
    } else if (id == "spin") {
        s.opacity = d;
        s.scale = 0.3 + 0.7 * d;
        s.rotation = -std::numbers::pi * (1 - d);
    } else if (id == "stretch") {
        s.opacity = d;
        s.scaleX = 0.2 + 0.8 * elastic;
        s.scaleY = 1.6 - 0.6 * d;
    } else if (id == "flip") {
        s.opacity = d;
        // The lower bound keeps the height from turning negative, which would mirror the text.
        s.scaleY = std::clamp(back, 0.0, 1.2);
    } else if (id == "glitch") {
        // The seed changes 40 times over the whole progress. The sideways jump stays within 0.2 *
        // (1 - x) of the rest position, so at x 0.5 it is at most 0.1.
        SeededRandom rng(seedOf(40 * x));
        if (x < 0.15) {
            s.opacity = 0;
        } else {
            s.opacity = rng.next() >= 0.25 ? 1 : 0.4;
        }
        const double r2 = rng.next();
        s.dx = (r2 - 0.5) * 0.4 * (1 - x);
        s.split = 0.12 * (1 - x);
    } else if (id == "wipe") {
        s.opacity = x > 0 ? 1 : 0;
        s.reveal = inOut;
    } else if (id == "slam") {
        s.opacity = std::min(1.0, 4 * x);
        s.scale = 2.8 - 1.8 * back;
        s.blur = 0.15 * (1 - x);
    } else if (id == "flicker") {
        // Ten equal steps with a fixed on and off pattern: x 0.45 falls in step 4 and is lit, x
        // 0.55 falls in step 5 and is dimmed to 0.12.
        const int k = std::clamp(static_cast<int>(std::floor(10 * x)), 0, 9);
        const bool on = k == 1 || k == 4 || k == 6 || k == 7 || k == 9;
        s.opacity = on ? 1 : 0.12;
    } else if (id == "popWords") {
        s.opacity = std::min(1.0, 3 * x);
        s.dy = 0.25 * (1 - d);
        s.scale = 0.3 + 0.7 * back;
    } else if (id == "swing") {
        s.opacity = d;
        s.rotation = -0.9 * (1 - elastic);
    } else if (id == "tracking") {
        s.opacity = d;
        // Offsets are measured from the middle unit. At x 0, five letters start at -1, -0.5, 0,
        // 0.5 and 1, then close in as d grows.
        s.dx = (index - (count - 1) / 2.0) * 0.5 * (1 - d);
        s.blur = 0.1 * (1 - d);
    } else {
        // The plain fade, which "fade" itself uses, as does an id without a formula above.
        s.opacity = d;
    }
    return s;
}

UnitState loopState(std::string_view id, double x, int index) {
    UnitState s;
    // evaluateUnit passes seconds times the loop speed as x, so the factor before b is cycles per
    // second at speed 1: pulse beats 1.2 times.
    const double b = 2 * std::numbers::pi * x;
    if (id == "pulse") {
        s.scale = 1 + 0.06 * std::sin(1.2 * b);
    } else if (id == "float") {
        s.dy = 0.08 * std::sin(0.6 * b);
    } else if (id == "wobble") {
        s.rotation = 0.06 * std::sin(0.9 * b);
    } else if (id == "shake") {
        SeededRandom rng(seedOf(24 * x));
        s.dx = (rng.next() - 0.5) * 0.06;
        s.dy = (rng.next() - 0.5) * 0.06;
    } else if (id == "blink") {
        const std::int64_t k = seedOf(2 * x);
        // The state flips twice per unit of x: 0.7 gives step 1, which is odd and so dimmed.
        s.opacity = (k % 2 != 0) ? 0.25 : 1;
    } else if (id == "wave") {
        // Each unit lags its neighbour by 0.55 radians, which makes the movement travel along the
        // text.
        s.dy = 0.12 * std::sin(1.1 * b - 0.55 * index);
    } else if (id == "glow") {
        s.glow = 0.5 + 0.5 * std::sin(0.8 * b);
    } else if (id == "heartbeat") {
        const double f = x - std::floor(x);
        // Two bell-shaped bumps per cycle, a strong one at 0.1 reaching about 1.12 and a weaker
        // one at 0.32 reaching about 1.08.
        const double p1 = (f - 0.1) / 0.05, p2 = (f - 0.32) / 0.06;
        s.scale = 1 + 0.12 * std::exp(-p1 * p1) + 0.08 * std::exp(-p2 * p2);
    } else if (id == "jelly") {
        const double k = 0.06 * std::sin(1.3 * b);
        // Width grows while height shrinks by the same amount, so the text looks squeezed.
        s.scaleX = 1 + k;
        s.scaleY = 1 - k;
    }
    return s;
}

UnitState emphasisState(std::string_view animId, double t) {
    UnitState s;
    // Here t is in milliseconds, and before the emphasis starts the state is neutral.
    if (t < 0) return s;
    const double a = (t / 1000) * 2 * std::numbers::pi;
    if (animId == "pop") {
        // One bump that peaks at scale 1.28 after 210 ms. The clamp holds the progress at 1 after
        // 420 ms, where the sine is back at zero and the word stays at rest.
        const double p = std::clamp(t / 420, 0.0, 1.0);
        s.scale = 1 + 0.28 * std::sin(std::numbers::pi * p);
    } else if (animId == "bounce") {
        const double p = std::clamp(t / 600, 0.0, 1.0);
        s.dy = -0.35 * std::sin(std::numbers::pi * p) * (1 - p);
    } else if (animId == "pulse") {
        // The shifted cosine starts at scale 1 when t is 0, so there is no jump, and moves between
        // 1 and 1.08.
        s.scale = 1 + 0.08 * (0.5 - 0.5 * std::cos(1.4 * a));
    } else if (animId == "shake") {
        SeededRandom rng(seedOf((t / 1000) * 24));
        s.dx = (rng.next() - 0.5) * 0.07;
        s.dy = (rng.next() - 0.5) * 0.07;
    } else if (animId == "glow") {
        s.glow = 0.55 + 0.45 * std::sin(0.9 * a);
    }
    return s;
}

// --- Units ---

AnimUnit unitModeFor(std::string_view inId, std::string_view outId, std::string_view loopId) {
    const auto& in = TextAnimations::byId(inId);
    const auto& out = TextAnimations::byId(outId);
    // The finest unit asked for wins: "rise" works on words and "drop" on letters, so together
    // they need letters.
    if (in.unit == AnimUnit::chars || out.unit == AnimUnit::chars || loopId == "wave") return AnimUnit::chars;
    if (in.unit == AnimUnit::words || out.unit == AnimUnit::words) return AnimUnit::words;
    return AnimUnit::whole;
}

// Gives the start of a unit's entrance in milliseconds. It must use the same span and split as
// evaluateUnit, or the two would disagree on when a unit appears.
double unitAppearMs(double layerMs, int index, std::int64_t dur, std::string_view inId, int count) {
    const auto& entry = TextAnimations::byId(inId);
    if (entry.id == "none") return 0;
    // Karaoke spreads its starts over 90 % of the layer: in 5000 ms with 5 words, index 2 starts
    // at 1800.
    if (entry.id == "karaoke") return 0.9 * layerMs * index / std::max(count, 1);
    const double span = entranceSpan(entry, layerMs, static_cast<double>(dur), count);
    return splitSpan(span, entry.stagger, index, count).delay;
}

// Here w is the time in milliseconds since the layer began. Each phase contributes a state, and
// the merge lets a loop keep running during the entrance and the exit.
UnitState evaluateUnit(const TextAnim& anim, double layerMs, int index, int count, double w,
                       std::optional<int> wordIndex, std::optional<int> wordCount) {
    const TextAnimDef& in = TextAnimations::byId(anim.inId);
    const TextAnimDef& out = TextAnimations::byId(anim.outId);
    const double amount = anim.amount;

    UnitState result;
    if (in.id != "none" && in.id != "karaoke") {
        const double span = entranceSpan(in, layerMs, static_cast<double>(anim.dur), count);
        const Split sp = splitSpan(span, in.stagger, index, count);
        double p = 1;
        // A zero duration leaves p at 1, so the unit is in place at once.
        if (sp.duration > 0) p = std::clamp((w - sp.delay) / sp.duration, 0.0, 1.0);
        if (const auto ease = easeFromId(anim.inEase)) p = std::clamp((*ease)(p), 0.0, 1.0);
        // Set after the easing, since a curve need not map 0 to 0 and a waiting unit must not show
        // early.
        if (w < sp.delay) p = 0;
        result = entranceState(in.id, p, index, count).amplify(amount);
    }

    if (in.id == "karaoke" || out.id == "karaoke") {
        // When the text is cut into letters, the word's own index lights all its letters together.
        // Once reached, a word stays lit to the end of the layer.
        const double a = wordIndex.value_or(index);
        const double b = wordCount.value_or(count);
        if (w >= 0.9 * layerMs * a / std::max(b, 1.0)) {
            UnitState lit;
            lit.highlight = true;
            result = result.combine(lit);
        }
    }

    // The exit takes at most 35 % of the layer and the entrance at most 60 %, so they do not
    // overlap: in 1000 ms the entrance ends by 600 and the exit begins at 650 or later.
    const double exitSpan = std::min(0.35 * layerMs, static_cast<double>(anim.exitDur()));
    if (out.id != "none" && out.forOut && exitSpan > 0 && w > layerMs - exitSpan) {
        const Split sp = splitSpan(exitSpan, out.stagger, index, count);
        double p = 0;
        // Progress runs backwards from 1 to 0. With a 1000 ms layer, a 200 ms exit and no stagger,
        // w 900 gives 0.5.
        if (sp.duration > 0) p = std::clamp(1 - (w - (layerMs - exitSpan) - sp.delay) / sp.duration, 0.0, 1.0);
        // The ease is applied to the elapsed part of the exit and turned back, so its curve plays
        // forwards in time.
        if (const auto ease = easeFromId(anim.outEase)) p = 1 - std::clamp((*ease)(1 - p), 0.0, 1.0);
        result = result.combine(entranceState(out.id, p, index, count).amplify(amount));
    }

    if (anim.loopId != "none") {
        result = result.combine(loopState(anim.loopId, (w / 1000) * anim.loopSpeed, index).amplify(amount));
    }
    return result;
}

}  // namespace tessaro
