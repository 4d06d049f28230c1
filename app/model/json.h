// The JSON value type of every stored format, and the one kit of readers and
// writers that all records use, so that every file follows the same rules:
//
//  - a missing key and a JSON null both count as absent and give the default;
//  - strict readers (readX / requireX / asX) fail the whole read with a
//    FormatError when a present value has the wrong JSON type;
//  - tolerant readers (tolerantX) treat a value of another type as absent;
//  - "Int" readers take JSON integers only, "Number" readers take any number,
//    "Rounded" readers take any number and round it halves away from zero.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <iterator>

namespace tessaro {

// Key order is part of the file formats, so every JSON value keeps it.
using Json = nlohmann::ordered_json;

// A stored document (or part of one) that does not have the expected shape.
// Distinct from I/O and other errors so callers can report "unreadable".
class FormatError : public std::runtime_error {
public:
    explicit FormatError(const std::string& message) : std::runtime_error(message) {}
};

namespace json {

// How deep a document from a file or the network may nest, the same limit as the
// message codec's. The JSON library copies, compares and writes values recursively,
// so a deeper document would exhaust the stack long after it was read.
inline constexpr int kMaxDepth = 512;

// Parses JSON text that comes from outside the program (a file, a package, a reply).
// Invalid text and nesting deeper than kMaxDepth fail with a FormatError that names only
// the position and the kind of the fault: never the parser's excerpt of the text, which
// may hold a secret.
Json parseDocument(std::string_view text);

// The text without ASCII white space at either end, as stored names are compared.
std::string trimmedAscii(const std::string& s);

// ---- values -------------------------------------------------------------

// Any JSON number (integer, unsigned or floating point).
bool isNumber(const Json& v);
// A JSON integer that fits a signed 64-bit value. 3.0 is not an integer.
bool isInteger(const Json& v);

// The value of a key, or nullptr when `obj` is not an object, the key is
// missing or its value is null.
const Json* find(const Json& obj, std::string_view key);

// Fails unless `v` is an object; `what` names it in the message.
const Json& requireObject(const Json& v, std::string_view what);
// Fails unless `v` is a list.
const Json& requireList(const Json& v, std::string_view what);

// Value conversions for list elements and other values found without a key.
// Each fails with a FormatError naming `what` when the type is wrong.
std::string asString(const Json& v, std::string_view what);
std::int64_t asInt(const Json& v, std::string_view what);
double asNumber(const Json& v, std::string_view what);
std::int64_t asRounded(const Json& v, std::string_view what);
bool asBool(const Json& v, std::string_view what);

// ---- strict readers -----------------------------------------------------

std::optional<std::string> readOptString(const Json& obj, std::string_view key);
std::string readString(const Json& obj, std::string_view key, std::string def = {});
std::string requireString(const Json& obj, std::string_view key);

std::optional<std::int64_t> readOptInt(const Json& obj, std::string_view key);
std::int64_t readInt(const Json& obj, std::string_view key, std::int64_t def);
std::int64_t requireInt(const Json& obj, std::string_view key);

std::optional<double> readOptNumber(const Json& obj, std::string_view key);
double readNumber(const Json& obj, std::string_view key, double def);
double requireNumber(const Json& obj, std::string_view key);

std::optional<std::int64_t> readOptRounded(const Json& obj, std::string_view key);
std::int64_t readRounded(const Json& obj, std::string_view key, std::int64_t def);

std::optional<bool> readOptBool(const Json& obj, std::string_view key);
bool readBool(const Json& obj, std::string_view key, bool def);

// Whole milliseconds (JSON integers) returned as microseconds; a value whose
// microseconds would not fit 64 bits fails.
std::optional<std::int64_t> readOptMsAsUs(const Json& obj, std::string_view key);
std::int64_t requireMsAsUs(const Json& obj, std::string_view key);

// nullptr when absent; fails when present with another type.
const Json* readList(const Json& obj, std::string_view key);
const Json* readObject(const Json& obj, std::string_view key);

// Number readers with the clamp applied after the default.
double readClamped(const Json& obj, std::string_view key, double def, double lo, double hi);
std::int64_t readRoundedClamped(const Json& obj, std::string_view key, std::int64_t def,
                                std::int64_t lo, std::int64_t hi);

// ---- tolerant readers: another type counts as absent --------------------

std::optional<std::string> tolerantOptString(const Json& obj, std::string_view key);
std::string tolerantString(const Json& obj, std::string_view key, std::string def = {});
std::int64_t tolerantInt(const Json& obj, std::string_view key, std::int64_t def);
std::optional<double> tolerantOptNumber(const Json& obj, std::string_view key);
double tolerantNumber(const Json& obj, std::string_view key, double def);
std::int64_t tolerantRounded(const Json& obj, std::string_view key, std::int64_t def);
bool tolerantBool(const Json& obj, std::string_view key, bool def);
const Json* tolerantList(const Json& obj, std::string_view key);
const Json* tolerantObject(const Json& obj, std::string_view key);

// True only for the JSON value true (flags such as "locked" and "hidden").
bool isTrue(const Json& obj, std::string_view key);

// ---- enumerations stored by name ----------------------------------------

template <class E>
struct EnumName {
    std::string_view name;
    E value;
};

// `names` is any range of EnumName<E> (usually a constexpr std::array).
template <class E, class Names>
std::optional<E> enumFromName(std::string_view name, const Names& names) {
    for (const EnumName<E>& n : names) {
        if (n.name == name) return n.value;
    }
    return std::nullopt;
}

// The stored name of a value; the first name when the table lacks it.
template <class E, class Names>
std::string enumToName(E value, const Names& names) {
    for (const EnumName<E>& n : names) {
        if (n.value == value) return std::string(n.name);
    }
    return std::string(std::begin(names)->name);
}

// A name the program does not know gives the default; a value that is not a
// string fails (strict) or gives the default (tolerant).
template <class E, class Names>
E readEnum(const Json& obj, std::string_view key, const Names& names, E def) {
    const auto s = readOptString(obj, key);
    if (!s) return def;
    return enumFromName<E>(*s, names).value_or(def);
}

template <class E, class Names>
E tolerantEnum(const Json& obj, std::string_view key, const Names& names, E def) {
    const auto s = tolerantOptString(obj, key);
    if (!s) return def;
    return enumFromName<E>(*s, names).value_or(def);
}

// ---- numbers ------------------------------------------------------------

// Nearest integer, halves away from zero. Fails for values that are not
// finite or do not fit 64 bits.
std::int64_t roundHalfAway(double v);
// round(v * 10^decimals) / 10^decimals, halves away from zero.
double roundTo(double v, int decimals);
inline double round4(double v) { return roundTo(v, 4); }

// ---- writers ------------------------------------------------------------

// The keys of `obj` that are not among `known`, in document order. This is
// the "extra" map that records keep and write back unchanged.
Json extraKeys(const Json& obj, std::initializer_list<std::string_view> known);
Json extraKeys(const Json& obj, std::span<const std::string_view> known);

// Starts a record's JSON object from its extra keys. Setting a known key that
// also sits among them afterwards replaces it in place, so it keeps its
// position; new keys are appended.
inline Json objectFrom(const Json& extra) {
    return extra.is_object() ? extra : Json::object();
}

// Sets `key` only when `cond` holds.
template <class T>
void putIf(Json& out, std::string_view key, T&& value, bool cond) {
    if (cond) out[std::string(key)] = std::forward<T>(value);
}

// Sets `key` only when the value differs from its default.
template <class T, class D>
void putUnlessDefault(Json& out, std::string_view key, const T& value, const D& def) {
    if (!(value == def)) out[std::string(key)] = value;
}

// A double as a floating-point JSON number (2.0 stays 2.0 when written).
inline Json number(double v) { return Json(v); }

// A double written as an integer when it is integral (10, not 10.0).
Json compactNumber(double v);

}  // namespace json

// A copy of `base` with every entry of `patch` merged in: objects under the same key merge
// recursively, anything else (lists, plain values, null) replaces. Neither input changes.
Json deepMerge(const Json& base, const Json& patch);

}  // namespace tessaro
