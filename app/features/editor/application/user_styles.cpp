#include "features/editor/application/user_styles.h"

#include "features/editor/application/clock_ids.h"
#include "features/editor/application/editor_controller.h"

#include <array>
#include <exception>

#include <QString>

namespace tessaro {

namespace {

constexpr std::array<const char*, 14> kStyleKeys{"style",  "anim",   "blend",   "look",   "opacity",
                                                  "shape",  "mask",   "volume",  "fadeIn", "fadeOut",
                                                  "duck",   "intensity", "effect", "params"};

std::string styleTypeOf(const Json& j) {
    auto it = j.find("type");
    return it != j.end() && it->is_string() ? it->get<std::string>() : std::string();
}

template <typename T>
tk::Future<bool> writeDone(const std::function<void()>& write) {
    tk::Completer<bool> done;
    try {
        write();
        done.complete(true);
    } catch (...) {
        done.completeError(std::current_exception());
    }
    return done.future();
}

// Saves a list over its key; text that could not be read is kept under its own key first.
tk::Future<bool> storeSavedList(KeyValueStore* store, std::string_view key, std::string_view badKey,
                                std::optional<std::string>& unreadText, const Json& list) {
    return writeDone<bool>([&] {
        if (!store) return;
        if (unreadText) {
            store->setString(badKey, *unreadText);
            unreadText.reset();
        }
        store->setString(key, list.dump());
    });
}

}  // namespace

// ---------------------------------------------------------------- UserStyle

Json UserStyle::payloadOf(const Layer& layer) {
    const Json j = layer.toJson();
    Json out = Json::object();
    out["type"] = layer.type();
    for (const char* key : kStyleKeys) {
        auto it = j.find(key);
        if (it != j.end()) out[key] = *it;
    }
    return out;
}

LayerPtr UserStyle::apply(const LayerPtr& layer, const Json& payload) {
    if (!layer || !payload.is_object()) return layer;
    Json j = layer->toJson();
    const std::string layerType = styleTypeOf(j);
    const std::string styleType = styleTypeOf(payload);
    if (styleType != layerType && !(layer->asImage() && (styleType == "image" || styleType == "shape"))) return layer;
    Json overrides = payload;
    overrides.erase("type");
    auto shape = overrides.find("shape");
    auto ownShape = j.find("shape");
    if (shape != overrides.end() && shape->is_object() && ownShape != j.end() && ownShape->is_object()) {
        for (const char* key : {"kind", "aspect"}) {
            auto own = ownShape->find(key);
            if (own != ownShape->end()) {
                (*shape)[key] = *own;
            } else {
                shape->erase(key);
            }
        }
    }
    if (layerType != "shape") overrides.erase("shape");
    if (const EffectLayer* fx = layer->asEffect()) {
        auto e = overrides.find("effect");
        if (e != overrides.end() && !(e->is_string() && e->get<std::string>() == fx->effect())) {
            overrides.erase("effect");
            overrides.erase("params");
        }
    }
    for (auto it = overrides.begin(); it != overrides.end(); ++it) j[it.key()] = it.value();
    j["id"] = layer->id();
    try {
        return Layer::fromJson(j);
    } catch (const std::exception&) {
        // A style that does not read back for this layer leaves it as it was.
        return layer;
    }
}

Json UserStyle::toJson() const {
    return Json{{"id", id}, {"name", name}, {"type", type}, {"data", data}};
}

UserStyle UserStyle::fromJson(const Json& obj) {
    if (!obj.is_object()) throw FormatError("style: not an object");
    auto id = obj.find("id");
    if (id == obj.end() || !id->is_string()) throw FormatError("style: \"id\" is not a string");
    UserStyle s{.id = id->get<std::string>()};
    if (auto n = obj.find("name"); n != obj.end() && n->is_string()) s.name = n->get<std::string>();
    if (auto t = obj.find("type"); t != obj.end() && t->is_string()) s.type = t->get<std::string>();
    if (auto d = obj.find("data"); d != obj.end() && d->is_object()) s.data = *d;
    return s;
}

// ---------------------------------------------------------------- UserStyles

UserStyles::UserStyles(std::shared_ptr<KeyValueStore> store)
    : tk::Notifier<UserStyleList>(std::make_shared<const std::vector<UserStyle>>()), store_(std::move(store)) {
    loadTask_ = tk::Scheduler::current().microtask([this] { load(); });
}

void UserStyles::load() {
    if (loaded_) return;
    loaded_ = true;
    loadTask_.cancel();
    const auto text = store_ ? store_->getString(kKey) : std::nullopt;
    if (!text) return;
    auto list = std::make_shared<std::vector<UserStyle>>();
    Json decoded;
    try {
        decoded = json::parseDocument(*text);
    } catch (const std::exception&) {
        unreadText_ = text;
        return;
    }
    if (!decoded.is_array()) {
        unreadText_ = text;
        return;
    }
    for (const auto& entry : decoded) {
        try {
            list->push_back(UserStyle::fromJson(entry));
        } catch (const std::exception&) {
            unreadText_ = text;  // one bad entry costs only itself
        }
    }
    setState(std::move(list));
}

tk::Future<bool> UserStyles::write(const std::vector<UserStyle>& list) {
    Json out = Json::array();
    for (const auto& s : list) out.push_back(s.toJson());
    return storeSavedList(store_.get(), kKey, kBadKey, unreadText_, out);
}

tk::Future<bool> UserStyles::add(const std::string& name, const Layer& layer) {
    load();
    const std::string trimmed = QString::fromStdString(name).trimmed().toStdString();
    UserStyle style{.id = newStyleId(),
                    .name = trimmed.empty() ? layer.type() : trimmed,
                    .type = layer.type(),
                    .data = UserStyle::payloadOf(layer)};
    auto list = std::make_shared<std::vector<UserStyle>>();
    list->push_back(std::move(style));
    list->insert(list->end(), state()->begin(), state()->end());
    setState(list);
    return write(*list);
}

tk::Future<bool> UserStyles::remove(const std::string& id) {
    load();
    auto list = std::make_shared<std::vector<UserStyle>>();
    for (const auto& s : *state()) {
        if (s.id != id) list->push_back(s);
    }
    setState(list);
    return write(*list);
}

// ---------------------------------------------------------------- UserGradients

UserGradients::UserGradients(std::shared_ptr<KeyValueStore> store)
    : tk::Notifier<NamedGradientList>(std::make_shared<const std::vector<NamedGradient>>()), store_(std::move(store)) {
    loadTask_ = tk::Scheduler::current().microtask([this] { load(); });
}

void UserGradients::load() {
    if (loaded_) return;
    loaded_ = true;
    loadTask_.cancel();
    const auto text = store_ ? store_->getString(kKey) : std::nullopt;
    if (!text) return;
    auto list = std::make_shared<std::vector<NamedGradient>>();
    try {
        const Json decoded = json::parseDocument(*text);
        if (!decoded.is_array()) throw FormatError("gradients: not a list");
        for (const auto& entry : decoded) {
            if (!entry.is_object()) continue;
            std::optional<GradientSpec> g;
            try {
                auto it = entry.find("g");
                if (it != entry.end()) g = GradientSpec::fromJson(*it);
            } catch (const std::exception&) {
                g.reset();
            }
            if (!g) continue;
            auto n = entry.find("n");
            std::string name = n == entry.end() ? std::string("null") : n->is_string() ? n->get<std::string>() : n->dump();
            list->emplace_back(std::move(name), std::move(*g));
        }
    } catch (const std::exception&) {
        unreadText_ = text;
        return;
    }
    setState(std::move(list));
}

tk::Future<bool> UserGradients::write(const std::vector<NamedGradient>& list) {
    Json out = Json::array();
    for (const auto& [name, g] : list) out.push_back(Json{{"n", name}, {"g", g.toJson()}});
    return storeSavedList(store_.get(), kKey, kBadKey, unreadText_, out);
}

tk::Future<bool> UserGradients::add(const std::string& name, const GradientSpec& gradient) {
    load();
    auto list = std::make_shared<std::vector<NamedGradient>>();
    for (const auto& e : *state()) {
        if (e.first != name) list->push_back(e);
    }
    list->emplace_back(name, gradient);
    setState(list);
    return write(*list);
}

tk::Future<bool> UserGradients::remove(const std::string& name) {
    load();
    auto list = std::make_shared<std::vector<NamedGradient>>();
    for (const auto& e : *state()) {
        if (e.first != name) list->push_back(e);
    }
    setState(list);
    return write(*list);
}

// ---------------------------------------------------------------- controller

void EditorController::copyStyle(const std::string& id) {
    if (!state()) return;
    if (LayerPtr l = state()->project()->layer(id)) styleClipboard_ = UserStyle::payloadOf(*l);
}

void EditorController::pasteStyle(const std::vector<std::string>& ids) {
    if (!styleClipboard_) return;
    const Json payload = *styleClipboard_;
    applyStyle(ids, payload);
}

void EditorController::applyStyle(const std::vector<std::string>& ids, const Json& payload) {
    updateLayers(ids, [&payload](const LayerPtr& l) { return UserStyle::apply(l, payload); });
}

}  // namespace tessaro
