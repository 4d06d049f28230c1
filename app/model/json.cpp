/*
 * Turns JSON text into values and reads typed fields out of them, reporting unusable input as
 * FormatError. parseDocument checks the nesting before it hands the text to the library. The keyed
 * readers look their value up through find, which folds missing and null into one case; the strict
 * ones then convert with the as… functions, which fail on a wrong type, while the tolerant ones
 * test the type first and fall back. Rounding goes through roundHalfAway, so the range check for
 * 64-bit results sits in one place. No state is kept between calls.
 */
#include "model/json.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

namespace tessaro::json {

namespace {

std::string quoted(std::string_view what) {
    std::string s;
    s.reserve(what.size() + 2);
    s += '"';
    s += what;
    s += '"';
    return s;
}

// The message carries the name of the JSON type that was found, such as "string" or "null", and
// never the value itself.
[[noreturn]] void fail(std::string_view what, std::string_view expected, const Json& got) {
    throw FormatError(quoted(what) + " must be " + std::string(expected) + ", not " +
                      std::string(got.type_name()));
}

// Each number is read in the form it is stored in. An unsigned value above the signed 64-bit
// maximum would turn negative if it were fetched as std::int64_t.
double toDouble(const Json& v) {
    if (v.is_number_float()) return v.get<double>();
    if (v.is_number_unsigned()) return static_cast<double>(v.get<std::uint64_t>());
    return static_cast<double>(v.get<std::int64_t>());
}

// Walks the text as the parser tokenizes it (strings end at the first unescaped quote)
// and fails at the first bracket that opens a level past the limit. Text the parser
// accepts is nested exactly as counted here.
void checkNestingDepth(std::string_view text) {
    int depth = 0;
    bool inString = false;
    bool escaped = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (inString) {
            // The character after a backslash is skipped whatever it is, so an escaped quote does
            // not end the string and the second of two backslashes does not start a new escape.
            if (escaped) {
                escaped = false;
            } else if (c == '\\') {
                escaped = true;
            } else if (c == '"') {
                inString = false;
            }
            continue;
        }
        switch (c) {
            case '"': inString = true; break;
            case '[':
            case '{':
                // The count rises before the test, so 512 open levels pass and the 513th bracket
                // fails. The byte in the message counts from 1.
                if (++depth > kMaxDepth) {
                    throw FormatError("JSON nested deeper than " + std::to_string(kMaxDepth) + " levels at byte " +
                                      std::to_string(i + 1));
                }
                break;
            case ']':
            // An unmatched closing bracket takes the count below zero. That does no harm to the
            // limit, since the parser stops with an error at that same bracket.
            case '}': --depth; break;
            default: break;
        }
    }
}

// "parse error at line 1, column 9: syntax error while parsing value - invalid literal",
// without the "; last read: '…'" excerpt and what follows it.
std::string parseErrorText(const Json::parse_error& e) {
    const std::string what = e.what();
    // The library puts a bracketed tag with the exception's id in front; searching for "parse
    // error" with a space skips it, because the tag spells it with an underscore.
    auto from = what.find("parse error");
    if (from == std::string::npos) return "invalid JSON at byte " + std::to_string(e.byte);
    auto to = what.find("; last read", from);
    std::string text = what.substr(from, to == std::string::npos ? std::string::npos : to - from);
    // The lexer's own messages are fixed texts; anything quoted would come from the input.
    if (const auto quote = text.find_first_of("'\""); quote != std::string::npos) text.erase(quote);
    return "invalid JSON: " + text;
}

}  // namespace

Json parseDocument(std::string_view text) {
    // This has to run before the parse, so that text nested too deeply is refused before a value
    // of that depth exists.
    checkNestingDepth(text);
    try {
        return Json::parse(text);
    } catch (const Json::parse_error& e) {
        throw FormatError(parseErrorText(e));
    } catch (const Json::out_of_range&) {
        throw FormatError("invalid JSON: a number is out of range");
    } catch (const Json::exception& e) {
        throw FormatError("invalid JSON (error " + std::to_string(e.id) + ")");
    }
}

bool isNumber(const Json& v) { return v.is_number(); }

bool isInteger(const Json& v) {
    // The unsigned test comes first because is_number_integer is also true for unsigned values,
    // and would let 9223372036854775808 through although it does not fit.
    if (v.is_number_unsigned()) {
        return v.get<std::uint64_t>() <=
               static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    }
    return v.is_number_integer();
}

// The pointer leads into `obj` itself, so it is good only while `obj` lives and is not changed;
// adding a key to an ordered object can move its entries.
const Json* find(const Json& obj, std::string_view key) {
    if (!obj.is_object()) return nullptr;
    const auto it = obj.find(key);
    if (it == obj.end() || it->is_null()) return nullptr;
    return &*it;
}

const Json& requireObject(const Json& v, std::string_view what) {
    if (!v.is_object()) fail(what, "an object", v);
    return v;
}

const Json& requireList(const Json& v, std::string_view what) {
    if (!v.is_array()) fail(what, "a list", v);
    return v;
}

std::string asString(const Json& v, std::string_view what) {
    if (!v.is_string()) fail(what, "a string", v);
    return v.get<std::string>();
}

std::int64_t asInt(const Json& v, std::string_view what) {
    if (!isInteger(v)) {
        // An unsigned value that isInteger refused has the right type but is too large, so it gets
        // a range message instead of a type message.
        if (v.is_number_unsigned()) throw FormatError(quoted(what) + " is out of range");
        fail(what, "an integer", v);
    }
    return v.get<std::int64_t>();
}

double asNumber(const Json& v, std::string_view what) {
    if (!v.is_number()) fail(what, "a number", v);
    return toDouble(v);
}

std::int64_t asRounded(const Json& v, std::string_view what) {
    // Integers skip the detour through double, which has 53 bits of precision and would turn
    // 9007199254740993 into 9007199254740992. Other numbers are rounded: 2.5 gives 3 and -2.5
    // gives -3.
    if (isInteger(v)) return v.get<std::int64_t>();
    const double d = asNumber(v, what);
    try {
        return roundHalfAway(d);
    } catch (const FormatError&) {
        // The error from roundHalfAway names no field, so it is replaced by one that does.
        throw FormatError(quoted(what) + " is out of range");
    }
}

bool asBool(const Json& v, std::string_view what) {
    if (!v.is_boolean()) fail(what, "a bool", v);
    return v.get<bool>();
}

// ---- strict ------------------------------------------------------------

std::optional<std::string> readOptString(const Json& obj, std::string_view key) {
    const Json* v = find(obj, key);
    if (!v) return std::nullopt;
    return asString(*v, key);
}

std::string readString(const Json& obj, std::string_view key, std::string def) {
    auto v = readOptString(obj, key);
    return v ? std::move(*v) : std::move(def);
}

std::string requireString(const Json& obj, std::string_view key) {
    auto v = readOptString(obj, key);
    // Only a missing key or null ends here; an empty string counts as present and is returned.
    if (!v) throw FormatError(quoted(key) + " is missing");
    return std::move(*v);
}

std::optional<std::int64_t> readOptInt(const Json& obj, std::string_view key) {
    const Json* v = find(obj, key);
    if (!v) return std::nullopt;
    return asInt(*v, key);
}

std::int64_t readInt(const Json& obj, std::string_view key, std::int64_t def) {
    return readOptInt(obj, key).value_or(def);
}

std::int64_t requireInt(const Json& obj, std::string_view key) {
    const auto v = readOptInt(obj, key);
    if (!v) throw FormatError(quoted(key) + " is missing");
    return *v;
}

std::optional<double> readOptNumber(const Json& obj, std::string_view key) {
    const Json* v = find(obj, key);
    if (!v) return std::nullopt;
    return asNumber(*v, key);
}

double readNumber(const Json& obj, std::string_view key, double def) {
    return readOptNumber(obj, key).value_or(def);
}

double requireNumber(const Json& obj, std::string_view key) {
    const auto v = readOptNumber(obj, key);
    if (!v) throw FormatError(quoted(key) + " is missing");
    return *v;
}

std::optional<std::int64_t> readOptRounded(const Json& obj, std::string_view key) {
    const Json* v = find(obj, key);
    if (!v) return std::nullopt;
    return asRounded(*v, key);
}

std::int64_t readRounded(const Json& obj, std::string_view key, std::int64_t def) {
    return readOptRounded(obj, key).value_or(def);
}

std::optional<bool> readOptBool(const Json& obj, std::string_view key) {
    const Json* v = find(obj, key);
    if (!v) return std::nullopt;
    return asBool(*v, key);
}

bool readBool(const Json& obj, std::string_view key, bool def) {
    return readOptBool(obj, key).value_or(def);
}

std::optional<std::int64_t> readOptMsAsUs(const Json& obj, std::string_view key) {
    const auto ms = readOptInt(obj, key);
    if (!ms) return std::nullopt;
    constexpr std::int64_t kLimit = std::numeric_limits<std::int64_t>::max() / 1000;
    // The bound is tested before the multiplication, because signed overflow is undefined
    // behaviour. 1500 ms becomes 1500000 us.
    if (*ms > kLimit || *ms < -kLimit) throw FormatError(quoted(key) + " is out of range");
    return *ms * 1000;
}

std::int64_t requireMsAsUs(const Json& obj, std::string_view key) {
    const auto v = readOptMsAsUs(obj, key);
    if (!v) throw FormatError(quoted(key) + " is missing");
    return *v;
}

const Json* readList(const Json& obj, std::string_view key) {
    const Json* v = find(obj, key);
    if (v && !v->is_array()) fail(key, "a list", *v);
    return v;
}

const Json* readObject(const Json& obj, std::string_view key) {
    const Json* v = find(obj, key);
    if (v && !v->is_object()) fail(key, "an object", *v);
    return v;
}

double readClamped(const Json& obj, std::string_view key, double def, double lo, double hi) {
    // The default is clamped too. `lo` must not exceed `hi`, as std::clamp requires.
    return std::clamp(readNumber(obj, key, def), lo, hi);
}

std::int64_t readRoundedClamped(const Json& obj, std::string_view key, std::int64_t def,
                                std::int64_t lo, std::int64_t hi) {
    const Json* v = find(obj, key);
    if (!v) return std::clamp(def, lo, hi);
    // Huge numbers clamp instead of failing: the value only has to land in range.
    if (!isInteger(*v)) {
        const double d = asNumber(*v, key);
        // The bounds are compared before rounding, so a value like 1e300 never reaches
        // roundHalfAway, which would throw. With a range of 0 to 100, 1e300 gives 100 and 49.5
        // gives 50.
        if (d >= static_cast<double>(hi)) return hi;
        if (d <= static_cast<double>(lo)) return lo;
        return std::clamp(roundHalfAway(d), lo, hi);
    }
    return std::clamp(v->get<std::int64_t>(), lo, hi);
}

// ---- tolerant -----------------------------------------------------------

std::optional<std::string> tolerantOptString(const Json& obj, std::string_view key) {
    const Json* v = find(obj, key);
    if (!v || !v->is_string()) return std::nullopt;
    return v->get<std::string>();
}

std::string tolerantString(const Json& obj, std::string_view key, std::string def) {
    auto v = tolerantOptString(obj, key);
    return v ? std::move(*v) : std::move(def);
}

std::int64_t tolerantInt(const Json& obj, std::string_view key, std::int64_t def) {
    const Json* v = find(obj, key);
    // 3.0 gives the default here, as does an integer beyond the signed 64-bit range;
    // tolerantRounded accepts the former.
    if (!v || !isInteger(*v)) return def;
    return v->get<std::int64_t>();
}

std::optional<double> tolerantOptNumber(const Json& obj, std::string_view key) {
    const Json* v = find(obj, key);
    if (!v || !v->is_number()) return std::nullopt;
    return toDouble(*v);
}

double tolerantNumber(const Json& obj, std::string_view key, double def) {
    return tolerantOptNumber(obj, key).value_or(def);
}

std::int64_t tolerantRounded(const Json& obj, std::string_view key, std::int64_t def) {
    const Json* v = find(obj, key);
    if (!v || !v->is_number()) return def;
    if (isInteger(*v)) return v->get<std::int64_t>();
    const double d = toDouble(*v);
    // The cut-off lies a little below 2^63, about 9.223e18, so the roundHalfAway call below cannot
    // throw and this reader keeps its promise to fall back.
    if (!std::isfinite(d) || std::fabs(d) >= 9.2e18) return def;
    return roundHalfAway(d);
}

bool tolerantBool(const Json& obj, std::string_view key, bool def) {
    const Json* v = find(obj, key);
    if (!v || !v->is_boolean()) return def;
    return v->get<bool>();
}

const Json* tolerantList(const Json& obj, std::string_view key) {
    const Json* v = find(obj, key);
    return v && v->is_array() ? v : nullptr;
}

const Json* tolerantObject(const Json& obj, std::string_view key) {
    const Json* v = find(obj, key);
    return v && v->is_object() ? v : nullptr;
}

bool isTrue(const Json& obj, std::string_view key) {
    const Json* v = find(obj, key);
    // The number 1 and the text "true" both count as false.
    return v && v->is_boolean() && v->get<bool>();
}

// ---- numbers ------------------------------------------------------------

std::int64_t roundHalfAway(double v) {
    // std::round rounds halves away from zero, unlike rint/nearbyint.
    const double r = std::round(v);
    // The upper test is >= because 2^63 itself does not fit, while the lower one is < because
    // -2^63 does. The double nearest to the largest 64-bit integer is 2^63, so comparing against
    // that maximum would say the same less plainly.
    if (!std::isfinite(r) || r >= 9223372036854775808.0 || r < -9223372036854775808.0) {
        throw FormatError("number out of range");
    }
    return static_cast<std::int64_t>(r);
}

double roundTo(double v, int decimals) {
    const double f = std::pow(10.0, decimals);
    const double r = std::round(v * f) / f;
    // Scaling can overflow for huge input: 1e308 with 4 decimals becomes infinite, and then the
    // value is returned unrounded. Normally 1.23456 with 4 decimals goes through 12346 to 1.2346.
    return std::isfinite(r) ? r : v;
}

// ---- writers ------------------------------------------------------------

Json compactNumber(double v) {
    // Below 9.0e15, which is under 2^53, a double holds whole numbers exactly, so the integer form
    // loses no digits. 1e20, fractions and non-finite values stay floating point.
    if (std::isfinite(v) && v == std::trunc(v) && std::fabs(v) < 9.0e15) {
        return Json(static_cast<std::int64_t>(v));
    }
    return Json(v);
}

Json extraKeys(const Json& obj, std::span<const std::string_view> known) {
    Json out = Json::object();
    if (!obj.is_object()) return out;
    for (auto it = obj.begin(); it != obj.end(); ++it) {
        const std::string& k = it.key();
        if (std::find(known.begin(), known.end(), std::string_view(k)) == known.end()) {
            out[k] = it.value();
        }
    }
    return out;
}

Json extraKeys(const Json& obj, std::initializer_list<std::string_view> known) {
    // The span only borrows the list for the length of this call; the result holds its own copies.
    return extraKeys(obj, std::span<const std::string_view>(known.begin(), known.size()));
}

std::string trimmedAscii(const std::string& s) {
    const char* ws = " \t\n\r\f\v";
    const auto b = s.find_first_not_of(ws);
    if (b == std::string::npos) return {};
    const auto e = s.find_last_not_of(ws);
    // Both indexes are inclusive, hence the + 1: for " ab " they are 1 and 2, giving two
    // characters.
    return s.substr(b, e - b + 1);
}

}  // namespace tessaro::json

namespace tessaro {

Json deepMerge(const Json& base, const Json& patch) {
    // A base that is not an object is dropped and the merge starts from an empty one; a patch that
    // is not an object changes nothing.
    Json out = base.is_object() ? base : Json::object();
    if (!patch.is_object()) return out;
    for (auto it = patch.begin(); it != patch.end(); ++it) {
        auto cur = out.find(it.key());
        // Only two objects merge further. {"a":{"x":1},"b":2} patched with {"a":{"y":3},"b":null}
        // gives {"a":{"x":1,"y":3},"b":null}: null is stored, it does not delete the key.
        if (cur != out.end() && cur->is_object() && it->is_object()) {
            *cur = deepMerge(*cur, *it);
        } else {
            out[it.key()] = *it;
        }
    }
    return out;
}

}  // namespace tessaro
