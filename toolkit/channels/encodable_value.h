// The dynamic value that crosses every method and event channel.
//
// A value is one of: null, bool, 32- or 64-bit integer, double, UTF-8 string,
// bytes, typed lists (int32, int64, float32, float64), a list of values, or a
// map of values to values that keeps insertion order (channel maps have key
// orders that readers and writers rely on).
//
// Readers on both sides mostly look up string keys of a map and read numbers
// leniently; `operator[]`, `asInt`, `asDouble`, `asString` … exist for that.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace tk {

class EncodableValue;

using EncodableList = std::vector<EncodableValue>;
using EncodableBytes = std::vector<uint8_t>;

// A map that keeps its keys in insertion order. Lookups are linear: channel
// maps hold a few dozen keys at most.
class EncodableMap {
public:
    using Entry = std::pair<EncodableValue, EncodableValue>;
    using const_iterator = std::vector<Entry>::const_iterator;
    using iterator = std::vector<Entry>::iterator;

    EncodableMap() = default;
    // A key given twice keeps its first position and its last value.
    EncodableMap(std::initializer_list<Entry> entries);

    // Defined below EncodableValue: the entries need the complete type.
    size_t size() const;
    bool empty() const;
    const_iterator begin() const;
    const_iterator end() const;
    iterator begin();
    iterator end();

    const EncodableValue* find(const EncodableValue& key) const;
    const EncodableValue* find(std::string_view key) const;
    EncodableValue* find(const EncodableValue& key);
    EncodableValue* find(std::string_view key);
    // Text keys read as strings (not as EncodableValue conversions).
    const EncodableValue* find(const char* key) const { return find(std::string_view(key)); }
    const EncodableValue* find(const std::string& key) const { return find(std::string_view(key)); }
    EncodableValue* find(const char* key) { return find(std::string_view(key)); }
    EncodableValue* find(const std::string& key) { return find(std::string_view(key)); }
    bool contains(const EncodableValue& key) const { return find(key) != nullptr; }
    bool contains(std::string_view key) const { return find(key) != nullptr; }
    bool contains(const char* key) const { return find(key) != nullptr; }
    bool contains(const std::string& key) const { return find(key) != nullptr; }

    // The value under `key`, appended as null when missing.
    EncodableValue& operator[](const EncodableValue& key);
    EncodableValue& operator[](std::string_view key);
    EncodableValue& operator[](const char* key) { return (*this)[std::string_view(key)]; }
    EncodableValue& operator[](const std::string& key) { return (*this)[std::string_view(key)]; }

    // Replaces the value in place (position kept) or appends a new entry.
    void set(EncodableValue key, EncodableValue value);
    bool erase(const EncodableValue& key);
    bool erase(std::string_view key);
    bool erase(const char* key) { return erase(std::string_view(key)); }
    bool erase(const std::string& key) { return erase(std::string_view(key)); }
    void clear();

    // Equal when the same entries stand in the same order.
    bool operator==(const EncodableMap& other) const;

private:
    std::vector<Entry> entries_;
};

enum class EncodableType {
    null,
    boolean,
    int32,
    int64,
    float64,
    string,
    bytes,
    int32List,
    int64List,
    float32List,
    float64List,
    list,
    map,
};

const char* encodableTypeName(EncodableType type);

// Thrown by the strict getters when a value has another type.
class EncodableTypeError : public std::logic_error {
public:
    using std::logic_error::logic_error;
};

class EncodableValue {
public:
    // Alternatives in the order of EncodableType.
    using Variant = std::variant<std::monostate, bool, int32_t, int64_t, double, std::string, EncodableBytes,
                                 std::vector<int32_t>, std::vector<int64_t>, std::vector<float>,
                                 std::vector<double>, EncodableList, EncodableMap>;

    EncodableValue() = default;
    EncodableValue(std::nullptr_t) {}
    EncodableValue(std::monostate) {}
    EncodableValue(bool v) : v_(v) {}
    // Integers up to 32 bits are int32; wider ones (and unsigned 32-bit) are int64.
    template <typename T>
        requires(std::is_integral_v<T> && !std::is_same_v<T, bool>)
    EncodableValue(T v) {
        if constexpr (sizeof(T) < 4 || (sizeof(T) == 4 && std::is_signed_v<T>)) {
            v_ = static_cast<int32_t>(v);
        } else {
            v_ = static_cast<int64_t>(v);
        }
    }
    template <typename T>
        requires std::is_floating_point_v<T>
    EncodableValue(T v) : v_(static_cast<double>(v)) {}
    EncodableValue(const char* s) : v_(std::string(s)) {}
    EncodableValue(std::string s) : v_(std::move(s)) {}
    EncodableValue(std::string_view s) : v_(std::string(s)) {}
    EncodableValue(EncodableBytes b) : v_(std::move(b)) {}
    EncodableValue(std::vector<int32_t> l) : v_(std::move(l)) {}
    EncodableValue(std::vector<int64_t> l) : v_(std::move(l)) {}
    EncodableValue(std::vector<float> l) : v_(std::move(l)) {}
    EncodableValue(std::vector<double> l) : v_(std::move(l)) {}
    EncodableValue(EncodableList l) : v_(std::move(l)) {}
    EncodableValue(EncodableMap m) : v_(std::move(m)) {}
    // A stray pointer must not silently become a bool.
    template <typename T>
    EncodableValue(T*) = delete;

    EncodableType type() const { return static_cast<EncodableType>(v_.index()); }
    const Variant& variant() const { return v_; }
    Variant& variant() { return v_; }

    bool isNull() const { return type() == EncodableType::null; }
    bool isBool() const { return type() == EncodableType::boolean; }
    // int32 or int64.
    bool isInt() const { return type() == EncodableType::int32 || type() == EncodableType::int64; }
    bool isDouble() const { return type() == EncodableType::float64; }
    // Any integer or double (bool is not a number).
    bool isNumber() const { return isInt() || isDouble(); }
    bool isString() const { return type() == EncodableType::string; }
    bool isBytes() const { return type() == EncodableType::bytes; }
    bool isList() const { return type() == EncodableType::list; }
    bool isMap() const { return type() == EncodableType::map; }

    template <typename T>
    bool is() const {
        return std::holds_alternative<T>(v_);
    }
    // Strict access: throws EncodableTypeError on another type.
    template <typename T>
    const T& get() const {
        if (const T* p = std::get_if<T>(&v_)) return *p;
        throwTypeError(typeid(T).name());
    }
    template <typename T>
    T& get() {
        if (T* p = std::get_if<T>(&v_)) return *p;
        throwTypeError(typeid(T).name());
    }
    template <typename T>
    const T* getIf() const {
        return std::get_if<T>(&v_);
    }
    template <typename T>
    T* getIf() {
        return std::get_if<T>(&v_);
    }

    // Lenient readers: the default when the value is of another kind.
    bool asBool(bool fallback = false) const;
    // Any number; a double is truncated toward zero (saturating, NaN gives the default).
    int64_t asInt(int64_t fallback = 0) const;
    // Any number.
    double asDouble(double fallback = 0.0) const;
    // Any number, wrapped to unsigned 32 bits as a C conversion would (colours as 0xAARRGGBB).
    uint32_t asUint32(uint32_t fallback = 0) const;
    std::string asString(std::string_view fallback = {}) const;
    // Empty containers when the value is not a list / map.
    const EncodableList& asList() const;
    const EncodableMap& asMap() const;
    // The whole list as T, or nothing when it is not a list or any element is of
    // another kind. T: bool, int64_t (integers), double (any number), std::string,
    // EncodableMap, EncodableList. Typed lists convert to matching T.
    template <typename T>
    std::optional<std::vector<T>> asListOf() const;

    // Map lookup by string key; null when this is not a map or the key is missing.
    const EncodableValue& operator[](std::string_view key) const;
    const EncodableValue* find(std::string_view key) const;
    bool contains(std::string_view key) const { return find(key) != nullptr; }
    // List element; null when out of range or not a list.
    const EncodableValue& operator[](size_t index) const;
    const EncodableValue& operator[](int index) const { return (*this)[static_cast<size_t>(index < 0 ? SIZE_MAX : index)]; }

    // Elements of any list, bytes or map entries; 0 for scalars.
    size_t size() const;

    // Same type and same content (typed: int32 5 differs from int64 5).
    bool operator==(const EncodableValue& other) const { return v_ == other.v_; }

    // A short readable form for logs and test failures.
    std::string toDebugString() const;

    static const EncodableValue& null();

private:
    [[noreturn]] void throwTypeError(const char* wanted) const;

    Variant v_;
};

void PrintTo(const EncodableValue& value, std::ostream* os);

inline size_t EncodableMap::size() const { return entries_.size(); }
inline bool EncodableMap::empty() const { return entries_.empty(); }
inline EncodableMap::const_iterator EncodableMap::begin() const { return entries_.begin(); }
inline EncodableMap::const_iterator EncodableMap::end() const { return entries_.end(); }
inline EncodableMap::iterator EncodableMap::begin() { return entries_.begin(); }
inline EncodableMap::iterator EncodableMap::end() { return entries_.end(); }
inline void EncodableMap::clear() { entries_.clear(); }

inline EncodableMap::EncodableMap(std::initializer_list<Entry> entries) {
    entries_.reserve(entries.size());
    for (const Entry& e : entries) set(e.first, e.second);
}

extern template std::optional<std::vector<bool>> EncodableValue::asListOf<bool>() const;
extern template std::optional<std::vector<int64_t>> EncodableValue::asListOf<int64_t>() const;
extern template std::optional<std::vector<double>> EncodableValue::asListOf<double>() const;
extern template std::optional<std::vector<std::string>> EncodableValue::asListOf<std::string>() const;
extern template std::optional<std::vector<EncodableMap>> EncodableValue::asListOf<EncodableMap>() const;
extern template std::optional<std::vector<EncodableList>> EncodableValue::asListOf<EncodableList>() const;

}  // namespace tk
