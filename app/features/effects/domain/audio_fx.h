// One audio effect of an effect chain: an effect id, an intensity and its
// parameters. Clips and audio layers keep their chains as JSON lists.
#pragma once

#include "core/json/json.h"

#include <optional>
#include <string>
#include <vector>

namespace tessaro {

struct AudioFx {
    std::string id;
    double intensity = 1;             // 0..1, JSON "i"
    Json params = Json::object();     // JSON "p": values are numbers, lists or texts

    // Nothing unless `value` is an object with a non-empty "id". "i" is a
    // number clamped to 0..1 (1 when absent); another type fails the read.
    static std::optional<AudioFx> fromJson(const Json& value);
    // {"id", "i" at three decimals as a floating-point number, "p" when not empty}.
    Json toJson() const;

    // Not a list gives an empty list; unusable elements are skipped.
    static std::vector<AudioFx> listFrom(const Json& value);
    static Json listJson(const std::vector<AudioFx>& list);

    bool operator==(const AudioFx&) const = default;
};

}  // namespace tessaro
