/*
 * Converts recursively between ordered JSON documents and EncodableValue: one direction switches
 * on the JSON type tag, the other visits the value's variant. The round trip does not keep all
 * types, since bytes and typed lists become plain arrays that come back as lists, and integer map
 * keys come back as strings.
 */
#include "toolkit/channels/json_values.h"

#include <cmath>
#include <limits>
#include <stdexcept>

namespace tk {

EncodableValue encodableFromJson(const nlohmann::ordered_json& json) {
    using Json = nlohmann::ordered_json;
    switch (json.type()) {
        case Json::value_t::null:
        // A discarded value is what the parser yields for bad input when its exceptions are off;
        // it becomes null like a real JSON null.
        case Json::value_t::discarded: return EncodableValue();
        case Json::value_t::boolean: return json.get<bool>();
        case Json::value_t::number_integer: {
            const int64_t v = json.get<int64_t>();
            // For example, 2147483647 stays int32 and 2147483648 becomes int64.
            if (v >= std::numeric_limits<int32_t>::min() && v <= std::numeric_limits<int32_t>::max()) {
                return static_cast<int32_t>(v);
            }
            return v;
        }
        case Json::value_t::number_unsigned: {
            const uint64_t v = json.get<uint64_t>();
            if (v <= static_cast<uint64_t>(std::numeric_limits<int32_t>::max())) return static_cast<int32_t>(v);
            if (v <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) return static_cast<int64_t>(v);
            // Above 9223372036854775807 no signed type fits, so the number turns into a double and
            // may be rounded: 18446744073709551615 becomes 18446744073709551616.0.
            return static_cast<double>(v);
        }
        case Json::value_t::number_float: return json.get<double>();
        case Json::value_t::string: return json.get<std::string>();
        case Json::value_t::binary: {
            const auto& b = json.get_binary();
            return EncodableBytes(b.begin(), b.end());
        }
        case Json::value_t::array: {
            EncodableList list;
            list.reserve(json.size());
            for (const auto& e : json) list.push_back(encodableFromJson(e));
            return list;
        }
        case Json::value_t::object: {
            EncodableMap map;
            for (auto it = json.begin(); it != json.end(); ++it) {
                map.set(it.key(), encodableFromJson(it.value()));
            }
            return map;
        }
    }
    return EncodableValue();
}

namespace {

nlohmann::ordered_json number(double d) {
    // The library would write NaN or infinity as null when dumping, so throwing here keeps the
    // value from being lost silently.
    if (!std::isfinite(d)) throw std::invalid_argument("JSON cannot hold a non-finite number");
    return d;
}

template <typename T>
nlohmann::ordered_json numbers(const std::vector<T>& v) {
    auto out = nlohmann::ordered_json::array();
    for (T x : v) {
        // Only floating-point elements can be non-finite, so integers skip the check.
        if constexpr (std::is_floating_point_v<T>) {
            out.push_back(number(x));
        } else {
            out.push_back(x);
        }
    }
    return out;
}

}  // namespace

nlohmann::ordered_json jsonFromEncodable(const EncodableValue& value) {
    using Json = nlohmann::ordered_json;
    return std::visit(
        [](const auto& v) -> Json {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, std::monostate>) {
                return nullptr;
            } else if constexpr (std::is_same_v<T, bool> || std::is_same_v<T, int32_t> ||
                                 std::is_same_v<T, int64_t> || std::is_same_v<T, std::string>) {
                return v;
            } else if constexpr (std::is_same_v<T, double>) {
                return number(v);
            } else if constexpr (std::is_same_v<T, EncodableList>) {
                Json out = Json::array();
                for (const EncodableValue& e : v) out.push_back(jsonFromEncodable(e));
                return out;
            } else if constexpr (std::is_same_v<T, EncodableMap>) {
                Json out = Json::object();
                for (const auto& [k, val] : v) {
                    std::string key;
                    if (k.isString()) {
                        key = k.template get<std::string>();
                    } else if (k.isInt()) {
                        key = std::to_string(k.asInt());
                    } else {
                        throw std::invalid_argument(std::string("JSON cannot hold a map key of type ") +
                                                    encodableTypeName(k.type()));
                    }
                    // Integer key 7 and string key "7" both end up as "7"; the later value then
                    // replaces the earlier one, in the earlier one's place.
                    out[key] = jsonFromEncodable(val);
                }
                return out;
            } else {
                // Takes each remaining variant alternative, which must be a std::vector of numbers
                // for this to compile.
                return numbers(v);  // bytes and typed lists
            }
        },
        value.variant());
}

}  // namespace tk
