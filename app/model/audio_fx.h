// One audio effect of an effect chain: an effect id, an intensity and its
// parameters. Clips and audio layers keep their chains as JSON lists.
#pragma once

#include "model/json.h"

#include <optional>
#include <string>
#include <string_view>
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

    struct Patch {
        std::optional<double> intensity{};
        std::optional<Json> params{};
    };
    AudioFx copyWith(const Patch& p) const;
    AudioFx withParam(std::string_view key, Json value) const;
    // The parameter as a number; `fallback` when absent, null or not a number.
    double num(std::string_view key, double fallback) const;

    // Same id, intensity and parameters; parameter order does not matter.
    bool operator==(const AudioFx& o) const;
    std::size_t hash() const;
};

// Edits of an effect chain; each returns a new list.
struct AudioFxList {
    // Drops the entries with fx's id and appends fx, so it moves last in the chain.
    static std::vector<AudioFx> put(const std::vector<AudioFx>& list, const AudioFx& fx);
    static std::vector<AudioFx> without(const std::vector<AudioFx>& list, std::string_view id);
    static const AudioFx* byId(const std::vector<AudioFx>& list, std::string_view id);
};

}  // namespace tessaro
