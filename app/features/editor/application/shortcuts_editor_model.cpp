/*
 * Filters the editor actions by a search text and steps through the recording of a new key
 * combination. A recording runs from start to onKey, which returns the changed bindings in its
 * outcome and stores nothing, so the caller must keep them and pass them to later calls. row
 * builds its result from the recorder's state and the bindings it is given, so the waiting prompt,
 * the caps and the taken message have to be read again after each key.
 */
#include "features/editor/application/shortcuts_editor_model.h"

#include "l10n/settings_strings.h"

#include <algorithm>

namespace tessaro {

KeyNames shortcutKeyNames() { return {{keys::kSpace, st("kc.space")}, {keys::kEscape, st("kc.esc")}}; }

QString shortcutActionLabel(EditorAction a) { return st(QString::fromStdString(labelKeyOf(a))); }

bool shortcutMatches(EditorAction a, const QString& query, const ShortcutBindings& bindings,
                     const ActionLabelFn& labelOf, const KeyNames& names) {
    const QString q = query.trimmed().toLower();
    if (q.isEmpty()) return true;
    if (labelOf(a).toLower().contains(q)) return true;
    const auto& combos = bindings.of(a);
    return std::any_of(combos.begin(), combos.end(),
                       [&](const KeyCombo& c) { return c.label(names).toLower().contains(q); });
}

std::vector<ShortcutGroupMatch> matchingShortcutGroups(const QString& query, const ShortcutBindings& bindings,
                                                       const ActionLabelFn& labelOf, const KeyNames& names) {
    std::vector<ShortcutGroupMatch> out;
    // The outer loop runs over groups, so the result keeps the group order and, inside each group,
    // the action order, whatever the query is.
    for (ShortcutGroup g : allShortcutGroups()) {
        ShortcutGroupMatch m{g, {}};
        for (EditorAction a : allEditorActions())
            if (groupOf(a) == g && shortcutMatches(a, query, bindings, labelOf, names)) m.actions.push_back(a);
        if (!m.actions.empty()) out.push_back(std::move(m));
    }
    return out;
}

std::vector<FixedShortcutRow> fixedShortcutRows() {
    const QString wheel = st("kc.wheel");
    return {
        {st("ks.nudge"), {QStringLiteral("Alt+←→↑↓")}},
        {st("ks.nudge10"), {QStringLiteral("Alt+Shift+←→↑↓")}},
        {st("ks.tools"), {QStringLiteral("1 … 9")}},
        {st("ks.wheelZoom"), {QStringLiteral("Ctrl+") + wheel, st("kc.pinch")}},
        {st("ks.wheelScroll"), {wheel, QStringLiteral("Shift+") + wheel}},
        {st("ks.resizeShift"), {QStringLiteral("Shift"), QStringLiteral("Alt")}},
        {st("ks.menu"), {st("kc.rclick")}},
    };
}

void ShortcutRecorder::start(EditorAction a, std::size_t slot) {
    recording_ = Recording{a, slot};
    taken_.reset();
}

ShortcutRecorder::KeyOutcome ShortcutRecorder::onKey(bool escape, const std::optional<KeyCombo>& combo,
                                                     const ShortcutBindings& current, const ActionLabelFn& labelOf) {
    // When idle the outcome has handled false and no bindings, which leaves the key to other
    // handlers.
    if (!recording_) return {};
    if (escape) {
        recording_.reset();
        return {.handled = true};
    }
    // A modifier alone: keep waiting for the rest of the combination.
    if (!combo) return {.handled = true};
    // A copy, not a reference: both values are still needed after recording_ is reset below.
    const auto [action, slot] = *recording_;
    // The previous owner is looked up in the bindings as they were before the assignment; the
    // action itself is passed along with the combination.
    const std::optional<EditorAction> previous = current.owner(*combo, action);
    KeyOutcome out{.handled = true, .save = current.assign(action, slot, *combo)};
    recording_.reset();
    messageAction_ = action;
    if (previous) taken_ = st("ks.taken", {{"name", labelOf(*previous)}});
    else taken_.reset();
    return out;
}

ShortcutRowModel ShortcutRecorder::row(EditorAction a, const ShortcutBindings& bindings, const ActionLabelFn& labelOf,
                                       const KeyNames& names) const {
    ShortcutRowModel m;
    m.action = a;
    m.title = labelOf(a);
    const auto& combos = bindings.of(a);
    // Cap keys are built from the action's name and the index, so the second cap of an action ends
    // in "-1".
    const std::string prefix = "kc-" + std::string(nameOf(a)) + "-";
    for (std::size_t i = 0; i < combos.size(); ++i) {
        const bool active = recording_ && *recording_ == Recording{a, i};
        m.caps.push_back({.label = active ? st("ks.press") : combos[i].label(names),
                          .key = prefix + std::to_string(i),
                          .slot = i,
                          .active = active,
                          .removable = combos.size() >= 2 && !active});
    }
    // A slot at or past the count means a new combination is awaited. With one combination and
    // slot 1, the loop gives cap 0 and this adds a pending cap ending in "-1", which takes the
    // place of the add button.
    if (recording_ && recording_->action == a && recording_->slot >= combos.size()) {
        m.caps.push_back({.label = st("ks.press"), .key = prefix + std::to_string(combos.size()), .active = true});
    } else if (combos.size() < 2) {
        m.addButton = true;
    }
    const bool custom = bindings.isCustom(a);
    m.resetButton = custom;
    // Both parts are checked because messageAction_ keeps its value when the message is cleared. A
    // taken message wins over the customized note.
    if (messageAction_ == a && taken_) m.subtitle = *taken_;
    else if (custom) m.subtitle = st("ks.customized");
    return m;
}

}  // namespace tessaro
