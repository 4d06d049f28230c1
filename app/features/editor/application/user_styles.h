// Saved looks: the style of a layer without its content, place or timing
// (copied and pasted inside one project, or saved by name for every
// project), and named gradients for the gradient editor. Both saved lists
// live in the key-value store under plain keys.
#pragma once

#include "model/json.h"
#include "model/gradient.h"
#include "model/layer.h"
#include "core/prefs/key_value_store.h"
#include "toolkit/async/future.h"
#include "toolkit/async/scheduler.h"
#include "toolkit/state/notifier.h"
#include "toolkit/state/provider.h"

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tessaro {

struct UserStyle {
    std::string id;          // "sty_" + base-36 microseconds
    std::string name{};
    std::string type = "text";
    Json data = Json::object();  // the style payload

    // The layer's "type" and whichever of the fourteen look keys its JSON holds.
    static Json payloadOf(const Layer& layer);
    // The layer with the payload laid over it; the very layer when the payload
    // does not fit it (another type, or values that do not read back).
    static LayerPtr apply(const LayerPtr& layer, const Json& payload);

    Json toJson() const;
    // Fails with a FormatError unless "id" is a string.
    static UserStyle fromJson(const Json& obj);
    bool operator==(const UserStyle&) const = default;
};

using UserStyleList = std::shared_ptr<const std::vector<UserStyle>>;

// The saved styles, newest first. The stored list is read in the background;
// add and remove first finish that read, so no stored entry is lost.
class UserStyles : public tk::Notifier<UserStyleList> {
public:
    static constexpr std::string_view kKey = "editor.userStyles";
    static constexpr std::string_view kBadKey = "editor.userStyles.bad";

    explicit UserStyles(std::shared_ptr<KeyValueStore> store = KeyValueStore::shared());

    bool loaded() const { return loaded_; }
    // Completes once written; fails with the write's error.
    tk::Future<bool> add(const std::string& name, const Layer& layer);
    tk::Future<bool> remove(const std::string& id);

private:
    void load();
    tk::Future<bool> write(const std::vector<UserStyle>& list);

    std::shared_ptr<KeyValueStore> store_;
    tk::ScopedTask loadTask_;
    bool loaded_ = false;
    // The stored text when it could not be read whole: moved aside before the
    // first write replaces it.
    std::optional<std::string> unreadText_;
};

using NamedGradient = std::pair<std::string, GradientSpec>;
using NamedGradientList = std::shared_ptr<const std::vector<NamedGradient>>;

// The saved gradients in the order they were saved.
class UserGradients : public tk::Notifier<NamedGradientList> {
public:
    static constexpr std::string_view kKey = "gradients.mine";
    static constexpr std::string_view kBadKey = "gradients.mine.bad";

    explicit UserGradients(std::shared_ptr<KeyValueStore> store = KeyValueStore::shared());

    bool loaded() const { return loaded_; }
    // A gradient saved under a name already used replaces it at the end.
    tk::Future<bool> add(const std::string& name, const GradientSpec& gradient);
    tk::Future<bool> remove(const std::string& name);

private:
    void load();
    tk::Future<bool> write(const std::vector<NamedGradient>& list);

    std::shared_ptr<KeyValueStore> store_;
    tk::ScopedTask loadTask_;
    bool loaded_ = false;
    std::optional<std::string> unreadText_;
};

inline const tk::NotifierProvider<UserStyles> userStylesProvider{
    [](tk::Ref&) { return std::make_shared<UserStyles>(); }};
inline const tk::NotifierProvider<UserGradients> userGradientsProvider{
    [](tk::Ref&) { return std::make_shared<UserGradients>(); }};

}  // namespace tessaro
