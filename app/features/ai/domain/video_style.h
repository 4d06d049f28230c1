// A video style of the catalog: a named look for a whole video (title typography, palette
// and accent, zoom behaviour, caption look), with the readers of its definition and the
// local restyling of a project through edit operations.
#pragma once

#include "model/json.h"
#include "model/color_hex.h"
#include "model/layer.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tessaro {

class VideoStyle {
public:
    // Fails (FormatError) on an "id" that is not a text and on other keys of the wrong type.
    static VideoStyle fromJson(const Json& map);

    const std::string& id() const { return id_; }
    const std::map<std::string, std::string>& names() const { return names_; }
    const Json& def() const { return def_; }
    std::int64_t sort() const { return sort_; }

    // The name in `lang`, else the English name, else the id.
    std::string name(std::string_view lang) const;

    // Copies of the definition's parts ({} when missing).
    Json titles() const { return part("titles"); }
    Json colors() const { return part("colors"); }
    Json zooms() const { return part("zooms"); }
    Json captions() const { return part("captions"); }

    // The palette colours that parse, in order.
    std::vector<Argb> palette() const;
    // "colors"."accent", or 0xFFFFD60A.
    Argb accent() const;

    // The project caption style that matches the style's caption preset.
    std::string captionPresetId() const;

    // A caption text layer in this style. Fails when "glow" is present but no colour.
    std::shared_ptr<const TextLayer> captionLayer(const std::string& id, const std::string& text,
                                                  std::int64_t end = 3000,
                                                  const std::vector<std::string>& keywords = {}) const;
    // A title layer with the style's title font, weight, colour, accent and entrance.
    std::shared_ptr<const TextLayer> restyleTitle(const TextLayer& layer) const;
    // The edit operations that restyle a project with these layers.
    Json localOps(const LayerList& layers) const;

private:
    Json part(const char* key) const;

    std::string id_;
    std::map<std::string, std::string> names_;
    Json def_ = Json::object();
    std::int64_t sort_ = 0;
};

using VideoStyleList = std::vector<VideoStyle>;

// Each element must be an object; sorted by the sort key, smallest first (stable).
VideoStyleList parseVideoStyles(const Json& list);

}  // namespace tessaro
