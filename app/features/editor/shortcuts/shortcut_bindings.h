// The user's key bindings: overrides of the default combinations, kept in
// the preference "keys.custom" as one JSON object of action name -> list of
// stored combos. Every reader (editor page, menu bar, shortcuts editor) goes
// through shortcutBindingsProvider, so a change shows everywhere at once.
#pragma once

#include "core/shortcuts/editor_actions.h"
#include "core/shortcuts/key_combo.h"
#include "toolkit/state/notifier.h"
#include "toolkit/state/provider.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tessaro {

class ShortcutBindings {
public:
    using ComboList = std::shared_ptr<const std::vector<KeyCombo>>;
    using Overrides = std::vector<std::pair<EditorAction, ComboList>>;  // insertion order

    ShortcutBindings() = default;
    // The shared empty bindings.
    static const ShortcutBindings& empty();

    const Overrides& overrides() const { return *overrides_; }
    const std::vector<KeyCombo>& of(EditorAction a) const;
    std::optional<KeyCombo> primaryOf(EditorAction a) const;
    bool isCustom(EditorAction a) const;
    bool hasCustom() const { return !overrides_->empty(); }
    // The first action in declaration order, other than `except`, holding the combo.
    std::optional<EditorAction> owner(const KeyCombo& combo, std::optional<EditorAction> except = std::nullopt) const;

    // A list equal to the defaults drops the override.
    ShortcutBindings set(EditorAction a, const std::vector<KeyCombo>& list) const;
    // Binds the combo at `slot` (past the end appends) and takes it from any other action.
    ShortcutBindings assign(EditorAction a, std::size_t slot, const KeyCombo& combo) const;
    ShortcutBindings remove(EditorAction a, std::size_t slot) const;
    ShortcutBindings reset(EditorAction a) const;

    std::string serialize() const;
    // Never fails: unreadable text gives the empty bindings, unreadable
    // combos are skipped, unknown action names ignored.
    static ShortcutBindings parse(const std::string& text);

    bool operator==(const ShortcutBindings& o) const;

private:
    explicit ShortcutBindings(std::shared_ptr<const Overrides> o) : overrides_(std::move(o)) {}
    std::shared_ptr<const Overrides> overrides_ = std::make_shared<const Overrides>();
};

// The bindings parsed from "keys.custom"; parsed again only when that text changes.
class ShortcutBindingsNotifier : public tk::Notifier<ShortcutBindings> {
public:
    using tk::Notifier<ShortcutBindings>::Notifier;
    void setText(const std::string& text);

private:
    std::optional<std::string> text_;
};

extern const tk::NotifierProvider<ShortcutBindingsNotifier> shortcutBindingsProvider;

// Stores the bindings under "keys.custom" (the empty text without overrides).
// False when the write failed; the new text is published either way.
bool saveBindings(tk::ProviderContainer& container, const ShortcutBindings& bindings);

using ShortcutHandler = std::function<void()>;
using ShortcutMap = std::vector<std::pair<KeyActivator, ShortcutHandler>>;

// Activators in declaration order of the actions with a handler, each combo
// in list order; bare letters and digits only with `singleKeys`.
ShortcutMap buildShortcutMap(const ShortcutBindings& bindings, const std::map<EditorAction, ShortcutHandler>& handlers,
                             bool singleKeys);

}  // namespace tessaro
