/*
 * Implements the dynamic channel value and its insertion-ordered map. Map lookups scan a vector of
 * entries from the front, and the mutating calls build on the same scan. The lenient readers test
 * the stored type and return a fallback, a shared null or a shared empty container instead of
 * throwing, so lookups can be chained without checks. List conversion goes element by element for
 * value lists and by element type for typed ones. The debug text comes from one recursive visitor
 * over the stored alternatives.
 */
#include "toolkit/channels/encodable_value.h"

#include <cmath>
#include <limits>
#include <ostream>
#include <sstream>

namespace tk {

namespace {

// Compares in place, without building an EncodableValue for the text; a key that is not a string
// never matches.
bool keyIs(const EncodableValue& key, std::string_view s) {
    const std::string* k = key.getIf<std::string>();
    return k && *k == s;
}

int64_t truncateToInt64(double d, int64_t fallback) {
    if (std::isnan(d)) return fallback;
    // Casting a double outside the int64 range is undefined, so both ends are caught first. This
    // literal rounds up to 2^63 as a double, hence >=: 2^63 itself no longer fits. The lower
    // bound, -2^63, is exact.
    if (d >= 9223372036854775807.0) return std::numeric_limits<int64_t>::max();
    if (d <= -9223372036854775808.0) return std::numeric_limits<int64_t>::min();
    return static_cast<int64_t>(d);  // truncates toward zero
}

// Escapes only quotes and backslashes, so a"b prints as "a\"b"; line breaks and other control
// characters pass through unchanged.
void appendQuoted(std::ostringstream& out, const std::string& s) {
    out << '"';
    for (char c : s) {
        if (c == '"' || c == '\\') out << '\\';
        out << c;
    }
    out << '"';
}

template <typename T>
void appendNumbers(std::ostringstream& out, const char* tag, const std::vector<T>& v) {
    out << tag << '[';
    for (size_t i = 0; i < v.size(); ++i) {
        if (i) out << ", ";
        out << +v[i];
    }
    out << ']';
}

// Calls itself for list elements and for map keys and values, so the stack depth grows with the
// nesting of the value.
void appendDebug(std::ostringstream& out, const EncodableValue& value) {
    std::visit(
        [&](const auto& v) {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, std::monostate>) {
                out << "null";
            } else if constexpr (std::is_same_v<T, bool>) {
                out << (v ? "true" : "false");
            } else if constexpr (std::is_same_v<T, int32_t>) {
                out << v;
            } else if constexpr (std::is_same_v<T, int64_t>) {
                // The suffix keeps number types apart in the text: 5 is an int32, 5L an int64 and
                // 5.0 a double. They also compare as different values.
                out << v << 'L';
            } else if constexpr (std::is_same_v<T, double>) {
                out << v;
                if (std::isfinite(v) && v == std::floor(v)) out << ".0";
            } else if constexpr (std::is_same_v<T, std::string>) {
                appendQuoted(out, v);
            } else if constexpr (std::is_same_v<T, EncodableBytes>) {
                // Prints only the length, which keeps large payloads out of the logs.
                out << "bytes(" << v.size() << ')';
            } else if constexpr (std::is_same_v<T, std::vector<int32_t>>) {
                appendNumbers(out, "int32", v);
            } else if constexpr (std::is_same_v<T, std::vector<int64_t>>) {
                appendNumbers(out, "int64", v);
            } else if constexpr (std::is_same_v<T, std::vector<float>>) {
                appendNumbers(out, "float32", v);
            } else if constexpr (std::is_same_v<T, std::vector<double>>) {
                appendNumbers(out, "float64", v);
            } else if constexpr (std::is_same_v<T, EncodableList>) {
                out << '[';
                for (size_t i = 0; i < v.size(); ++i) {
                    if (i) out << ", ";
                    appendDebug(out, v[i]);
                }
                out << ']';
            } else if constexpr (std::is_same_v<T, EncodableMap>) {
                out << '{';
                bool first = true;
                for (const auto& [k, val] : v) {
                    if (!first) out << ", ";
                    first = false;
                    appendDebug(out, k);
                    out << ": ";
                    appendDebug(out, val);
                }
                out << '}';
            }
        },
        value.variant());
}

}  // namespace

// ---- EncodableMap ----

const EncodableValue* EncodableMap::find(const EncodableValue& key) const {
    // Keys compare by type as well as content, so an entry stored under int32 5 is not found with
    // int64 5.
    for (const Entry& e : entries_) {
        if (e.first == key) return &e.second;
    }
    return nullptr;
}

const EncodableValue* EncodableMap::find(std::string_view key) const {
    for (const Entry& e : entries_) {
        if (keyIs(e.first, key)) return &e.second;
    }
    return nullptr;
}

EncodableValue* EncodableMap::find(const EncodableValue& key) {
    // as_const selects the const overload, which does the scan; without it this would call itself
    // forever. Casting the const away is legal because this map is not const.
    return const_cast<EncodableValue*>(std::as_const(*this).find(key));
}

EncodableValue* EncodableMap::find(std::string_view key) {
    return const_cast<EncodableValue*>(std::as_const(*this).find(key));
}

EncodableValue& EncodableMap::operator[](const EncodableValue& key) {
    if (EncodableValue* v = find(key)) return *v;
    // Appending may reallocate the vector, so references and pointers obtained from earlier
    // lookups must not be kept across an insertion.
    entries_.emplace_back(key, EncodableValue());
    return entries_.back().second;
}

EncodableValue& EncodableMap::operator[](std::string_view key) {
    if (EncodableValue* v = find(key)) return *v;
    entries_.emplace_back(EncodableValue(std::string(key)), EncodableValue());
    return entries_.back().second;
}

void EncodableMap::set(EncodableValue key, EncodableValue value) {
    // The key is moved only once no entry has matched. Setting "a" to 3 in {"a": 1, "b": 2} gives
    // {"a": 3, "b": 2}.
    if (EncodableValue* v = find(key)) {
        *v = std::move(value);
        return;
    }
    entries_.emplace_back(std::move(key), std::move(value));
}

bool EncodableMap::erase(const EncodableValue& key) {
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
        if (it->first == key) {
            // Later entries shift down by one and keep their order. The iterator is invalid
            // afterwards, so the loop must end here.
            entries_.erase(it);
            return true;
        }
    }
    return false;
}

bool EncodableMap::erase(std::string_view key) {
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
        if (keyIs(it->first, key)) {
            entries_.erase(it);
            return true;
        }
    }
    return false;
}

bool EncodableMap::operator==(const EncodableMap& other) const {
    // Entries are compared pairwise by position: {"a": 1, "b": 2} differs from {"b": 2, "a": 1}. A
    // NaN inside makes a map unequal even to its own copy.
    return entries_ == other.entries_;
}

// ---- EncodableValue ----

const char* encodableTypeName(EncodableType type) {
    // With no default case, compilers that check enum switches can point out a type added without
    // a name.
    switch (type) {
        case EncodableType::null: return "null";
        case EncodableType::boolean: return "bool";
        case EncodableType::int32: return "int32";
        case EncodableType::int64: return "int64";
        case EncodableType::float64: return "double";
        case EncodableType::string: return "string";
        case EncodableType::bytes: return "bytes";
        case EncodableType::int32List: return "int32 list";
        case EncodableType::int64List: return "int64 list";
        case EncodableType::float32List: return "float32 list";
        case EncodableType::float64List: return "float64 list";
        case EncodableType::list: return "list";
        case EncodableType::map: return "map";
    }
    return "?";
}

const EncodableValue& EncodableValue::null() {
    // Failed lookups return a reference to this one object, which therefore has to outlive the
    // call.
    static const EncodableValue value;
    return value;
}

void EncodableValue::throwTypeError(const char* wanted) const {
    throw EncodableTypeError(std::string("encodable value is ") + encodableTypeName(type()) + ", not " + wanted);
}

bool EncodableValue::asBool(bool fallback) const {
    const bool* b = getIf<bool>();
    return b ? *b : fallback;
}

int64_t EncodableValue::asInt(int64_t fallback) const {
    // Only numbers convert: a bool or a string such as "12" gives the fallback and is not parsed.
    switch (type()) {
        case EncodableType::int32: return std::get<int32_t>(v_);
        case EncodableType::int64: return std::get<int64_t>(v_);
        case EncodableType::float64: return truncateToInt64(std::get<double>(v_), fallback);
        default: return fallback;
    }
}

double EncodableValue::asDouble(double fallback) const {
    switch (type()) {
        case EncodableType::int32: return std::get<int32_t>(v_);
        // Integers beyond 2^53 in magnitude may be rounded to the nearest double.
        case EncodableType::int64: return static_cast<double>(std::get<int64_t>(v_));
        case EncodableType::float64: return std::get<double>(v_);
        default: return fallback;
    }
}

uint32_t EncodableValue::asUint32(uint32_t fallback) const {
    if (!isNumber()) return fallback;
    // NaN is tested here because asInt() is called below without this fallback and would turn it
    // into 0.
    if (isDouble() && std::isnan(std::get<double>(v_))) return fallback;
    // Keeps the low 32 bits: int32 -1 becomes 0xFFFFFFFF and int64 2^32 + 5 becomes 5. A double is
    // truncated and saturated to int64 first, so 1e30 also gives 0xFFFFFFFF.
    return static_cast<uint32_t>(static_cast<uint64_t>(asInt()));
}

std::string EncodableValue::asString(std::string_view fallback) const {
    const std::string* s = getIf<std::string>();
    return s ? *s : std::string(fallback);
}

const EncodableList& EncodableValue::asList() const {
    // Static, so the reference stays valid after returning. A reference to a real list lasts only
    // as long as this value keeps holding it.
    static const EncodableList empty;
    const EncodableList* l = getIf<EncodableList>();
    return l ? *l : empty;
}

const EncodableMap& EncodableValue::asMap() const {
    static const EncodableMap empty;
    const EncodableMap* m = getIf<EncodableMap>();
    return m ? *m : empty;
}

namespace {

// Converts one list element. An int64_t accepts either integer width but no double, a double
// accepts any number, and the remaining types need an exact match.
template <typename T>
std::optional<T> elementAs(const EncodableValue& v) {
    if constexpr (std::is_same_v<T, bool>) {
        if (const bool* b = v.getIf<bool>()) return *b;
    } else if constexpr (std::is_same_v<T, int64_t>) {
        if (v.isInt()) return v.asInt();
    } else if constexpr (std::is_same_v<T, double>) {
        if (v.isNumber()) return v.asDouble();
    } else if constexpr (std::is_same_v<T, std::string>) {
        if (const std::string* s = v.getIf<std::string>()) return *s;
    } else if constexpr (std::is_same_v<T, EncodableMap>) {
        if (const EncodableMap* m = v.getIf<EncodableMap>()) return *m;
    } else if constexpr (std::is_same_v<T, EncodableList>) {
        if (const EncodableList* l = v.getIf<EncodableList>()) return *l;
    }
    return std::nullopt;
}

// The choice depends on the types alone, not the contents. Any typed list converts to double, but
// only integer lists convert to int64_t: an int32 list [1, 2] gives [1.0, 2.0] as double, while a
// float32 list gives nothing as int64_t, even when empty.
template <typename T, typename Source>
std::optional<std::vector<T>> convertTyped(const std::vector<Source>& source) {
    if constexpr (std::is_arithmetic_v<T> && !std::is_same_v<T, bool> &&
                  (std::is_floating_point_v<T> || std::is_integral_v<Source>)) {
        return std::vector<T>(source.begin(), source.end());
    } else {
        return std::nullopt;
    }
}

}  // namespace

template <typename T>
std::optional<std::vector<T>> EncodableValue::asListOf() const {
    switch (type()) {
        case EncodableType::list: {
            const EncodableList& list = std::get<EncodableList>(v_);
            std::vector<T> out;
            out.reserve(list.size());
            for (const EncodableValue& e : list) {
                std::optional<T> item = elementAs<T>(e);
                // One misfit discards what was collected: [1, "a"] as int64_t gives nothing. An
                // empty list never gets here and gives an empty vector for every T.
                if (!item) return std::nullopt;
                out.push_back(std::move(*item));
            }
            return out;
        }
        case EncodableType::int32List: return convertTyped<T>(std::get<std::vector<int32_t>>(v_));
        case EncodableType::int64List: return convertTyped<T>(std::get<std::vector<int64_t>>(v_));
        case EncodableType::float32List: return convertTyped<T>(std::get<std::vector<float>>(v_));
        case EncodableType::float64List: return convertTyped<T>(std::get<std::vector<double>>(v_));
        // Bytes end up here too: they are not treated as a list of integers.
        default: return std::nullopt;
    }
}

// The template body is visible only in this source file, so each T used elsewhere needs an
// instantiation here, matched by an extern declaration in the header; otherwise linking fails.
template std::optional<std::vector<bool>> EncodableValue::asListOf<bool>() const;
template std::optional<std::vector<int64_t>> EncodableValue::asListOf<int64_t>() const;
template std::optional<std::vector<double>> EncodableValue::asListOf<double>() const;
template std::optional<std::vector<std::string>> EncodableValue::asListOf<std::string>() const;
template std::optional<std::vector<EncodableMap>> EncodableValue::asListOf<EncodableMap>() const;
template std::optional<std::vector<EncodableList>> EncodableValue::asListOf<EncodableList>() const;

const EncodableValue* EncodableValue::find(std::string_view key) const {
    const EncodableMap* m = getIf<EncodableMap>();
    return m ? m->find(key) : nullptr;
}

const EncodableValue& EncodableValue::operator[](std::string_view key) const {
    const EncodableValue* v = find(key);
    // A missing key and a key that holds null look the same here; find() tells them apart.
    // Returning null rather than failing lets value["a"]["b"] work when "a" is absent.
    return v ? *v : null();
}

const EncodableValue& EncodableValue::operator[](size_t index) const {
    const EncodableList* l = getIf<EncodableList>();
    // Negative int indexes arrive as SIZE_MAX and fail the bounds check. Only a list of values can
    // be indexed: typed lists give null although size() counts their elements.
    return l && index < l->size() ? (*l)[index] : null();
}

size_t EncodableValue::size() const {
    return std::visit(
        [](const auto& v) -> size_t {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, EncodableList> || std::is_same_v<T, EncodableMap> ||
                          std::is_same_v<T, std::vector<int32_t>> || std::is_same_v<T, std::vector<int64_t>> ||
                          std::is_same_v<T, std::vector<float>> || std::is_same_v<T, std::vector<double>> ||
                          std::is_same_v<T, EncodableBytes>) {
                return v.size();
            } else {
                // Strings count as scalars here, so their size is 0 whatever their length.
                return 0;
            }
        },
        v_);
}

std::string EncodableValue::toDebugString() const {
    std::ostringstream out;
    appendDebug(out, *this);
    return out.str();
}

// GoogleTest finds this function through the value's namespace and uses it to print values in
// failed assertions.
void PrintTo(const EncodableValue& value, std::ostream* os) {
    *os << value.toDebugString();
}

}  // namespace tk
