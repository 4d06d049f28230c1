#pragma once

// The segment map the engine's composition specs are made of.

#include <cstdint>
#include <string>

#include "toolkit/channels/encodable_value.h"

namespace kalvio::testing {

// Source `src` from `s` to `e` ms, plus any extra keys.
inline tk::EncodableMap seg(const std::string& src, int64_t s, int64_t e, tk::EncodableMap extra = {}) {
    tk::EncodableMap m{{"src", src}, {"s", s}, {"e", e}};
    for (const auto& [k, v] : extra) m.set(k, v);
    return m;
}

}  // namespace kalvio::testing
