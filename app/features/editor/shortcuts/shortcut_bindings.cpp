/*
 * Holds the user's changes to the default key combinations as immutable values: an editing call
 * copies the override list, changes the copy and returns new bindings, so holders of the old ones
 * see no change. Lookups try the overrides first and fall back to the defaults. A saved edit
 * travels as text: saveBindings writes the preference, the provider's listener passes the new text
 * to setText, and parse turns it back into the state. buildShortcutMap then joins bindings with
 * handlers.
 */
#include "features/editor/shortcuts/shortcut_bindings.h"

#include "core/app_log.h"
#include "model/json.h"
#include "core/prefs/prefs_controller.h"

#include <algorithm>
#include <exception>

namespace tessaro {

const ShortcutBindings& ShortcutBindings::empty() {
    static const ShortcutBindings e;
    return e;
}

// An override wins even when its list is empty, which is how an action is left without keys. The
// returned reference to an override lives only while some bindings object shares that list.
const std::vector<KeyCombo>& ShortcutBindings::of(EditorAction a) const {
    for (const auto& [action, list] : *overrides_) {
        if (action == a) return *list;
    }
    return defaultsOf(a);
}

std::optional<KeyCombo> ShortcutBindings::primaryOf(EditorAction a) const {
    const auto& list = of(a);
    if (list.empty()) return std::nullopt;
    return list.front();
}

bool ShortcutBindings::isCustom(EditorAction a) const {
    return std::any_of(overrides_->begin(), overrides_->end(), [a](const auto& e) { return e.first == a; });
}

std::optional<EditorAction> ShortcutBindings::owner(const KeyCombo& combo, std::optional<EditorAction> except) const {
    for (EditorAction a : allEditorActions()) {
        if (except && a == *except) continue;
        const auto& list = of(a);
        if (std::find(list.begin(), list.end(), combo) != list.end()) return a;
    }
    return std::nullopt;
}

ShortcutBindings ShortcutBindings::set(EditorAction a, const std::vector<KeyCombo>& list) const {
    // The copy is shallow: untouched combo lists stay shared with the old bindings, which works
    // because they are const.
    auto next = std::make_shared<Overrides>(*overrides_);
    auto it = std::find_if(next->begin(), next->end(), [a](const auto& e) { return e.first == a; });
    if (list == defaultsOf(a)) {
        if (it != next->end()) next->erase(it);
    } else {
        auto copy = std::make_shared<const std::vector<KeyCombo>>(list);
        if (it != next->end()) {
            it->second = std::move(copy);
        } else {
            next->emplace_back(a, std::move(copy));
        }
    }
    return ShortcutBindings(std::move(next));
}

ShortcutBindings ShortcutBindings::assign(EditorAction a, std::size_t slot, const KeyCombo& combo) const {
    ShortcutBindings b = *this;
    // The previous holder loses only this combo. Its other keys stay, and if none is left it keeps
    // an empty override unless its defaults are empty too.
    if (auto prev = owner(combo, a)) {
        std::vector<KeyCombo> kept;
        for (const auto& c : of(*prev)) {
            if (!(c == combo)) kept.push_back(c);
        }
        b = b.set(*prev, kept);
    }
    std::vector<KeyCombo> list = b.of(a);
    if (slot < list.size()) {
        list[slot] = combo;
    } else {
        list.push_back(combo);
    }
    // Writing to a slot can double a combo the action already has: with [A, B], putting B in slot
    // 0 gives [B, B], which shrinks to [B].
    std::vector<KeyCombo> unique;
    for (const auto& c : list) {
        if (std::find(unique.begin(), unique.end(), c) == unique.end()) unique.push_back(c);
    }
    return b.set(a, unique);
}

ShortcutBindings ShortcutBindings::remove(EditorAction a, std::size_t slot) const {
    std::vector<KeyCombo> list = of(a);
    // A slot past the end removes nothing. Removing the last combo leaves an empty list, which
    // does not bring the defaults back.
    if (slot < list.size()) list.erase(list.begin() + std::ptrdiff_t(slot));
    return set(a, list);
}

ShortcutBindings ShortcutBindings::reset(EditorAction a) const {
    auto next = std::make_shared<Overrides>(*overrides_);
    next->erase(std::remove_if(next->begin(), next->end(), [a](const auto& e) { return e.first == a; }), next->end());
    return ShortcutBindings(std::move(next));
}

std::string ShortcutBindings::serialize() const {
    Json out = Json::object();
    for (const auto& [action, list] : *overrides_) {
        Json arr = Json::array();
        for (const auto& c : *list) arr.push_back(c.serialize());
        out[std::string(nameOf(action))] = std::move(arr);
    }
    return out.dump();
}

ShortcutBindings ShortcutBindings::parse(const std::string& text) {
    if (text.empty()) return empty();
    Json decoded;
    try {
        decoded = json::parseDocument(text);
    } catch (const std::exception&) {
        return empty();
    }
    if (!decoded.is_object()) return empty();
    auto next = std::make_shared<Overrides>();
    // Walking the known actions instead of the JSON keys gives the overrides declaration order and
    // passes over unknown names. An array whose entries are all unreadable still becomes an empty
    // override.
    for (EditorAction a : allEditorActions()) {
        auto it = decoded.find(std::string(nameOf(a)));
        if (it == decoded.end() || !it->is_array()) continue;
        std::vector<KeyCombo> list;
        for (const auto& e : *it) {
            if (!e.is_string()) continue;
            if (auto c = KeyCombo::parse(e.get<std::string>())) list.push_back(*c);
        }
        next->emplace_back(a, std::make_shared<const std::vector<KeyCombo>>(std::move(list)));
    }
    return ShortcutBindings(std::move(next));
}

bool ShortcutBindings::operator==(const ShortcutBindings& o) const {
    // Copies share the pointer, so comparing a plain copy ends here. Otherwise order counts: the
    // same overrides added in another sequence compare unequal.
    if (overrides_ == o.overrides_) return true;
    if (overrides_->size() != o.overrides_->size()) return false;
    for (std::size_t i = 0; i < overrides_->size(); ++i) {
        const auto& x = (*overrides_)[i];
        const auto& y = (*o.overrides_)[i];
        if (x.first != y.first || *x.second != *y.second) return false;
    }
    return true;
}

void ShortcutBindingsNotifier::setText(const std::string& text) {
    // text_ starts without a value, so the first call parses even an empty text.
    if (text_ == text) return;
    text_ = text;
    setState(ShortcutBindings::parse(text));
}

const tk::NotifierProvider<ShortcutBindingsNotifier> shortcutBindingsProvider{[](tk::Ref& ref) {
    auto n = std::make_shared<ShortcutBindingsNotifier>(ShortcutBindings::empty());
    n->setText(PrefRead::get(ref.read(prefsProvider), prefs::keysCustom));
    // The listener holds the notifier weakly, so the subscription alone does not keep it alive.
    std::weak_ptr<ShortcutBindingsNotifier> weak = n;
    ref.listen(prefsProvider, [weak](const PrefMap&, const PrefMap& next) {
        if (auto self = weak.lock()) self->setText(PrefRead::get(next, prefs::keysCustom));
    });
    return n;
}};

bool saveBindings(tk::ProviderContainer& container, const ShortcutBindings& bindings) {
    try {
        container.notifier(prefsProvider).set(prefs::keysCustom, bindings.hasCustom() ? bindings.serialize() : "");
        return true;
    } catch (const std::exception& e) {
        AppLog::write(std::string("key bindings not saved: ") + e.what());
        return false;
    }
}

ShortcutMap buildShortcutMap(const ShortcutBindings& bindings, const std::map<EditorAction, ShortcutHandler>& handlers,
                             bool singleKeys) {
    ShortcutMap out;
    for (EditorAction a : allEditorActions()) {
        auto h = handlers.find(a);
        // An empty std::function counts as no handler, as calling one would throw.
        if (h == handlers.end() || !h->second) continue;
        for (const auto& c : bindings.of(a)) {
            if (c.isBareCharacter() && !singleKeys) continue;
            out.emplace_back(c.toActivator(), h->second);
        }
    }
    return out;
}

}  // namespace tessaro
