// What the shortcuts editor shows and how it records, apart from its widgets:
// matching a search, the rows with their caps, the fixed rows, and the
// recording machine that turns key presses into new bindings.
#pragma once

#include "features/editor/shortcuts/shortcut_bindings.h"

#include <QString>
#include <QStringList>

#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tessaro {

// An action's label text ("ka." + name through the settings strings).
using ActionLabelFn = std::function<QString(EditorAction)>;
using KeyNames = std::map<std::uint64_t, QString>;

// Space and Escape by their names in the current language.
KeyNames shortcutKeyNames();
// The label text of an action in the current language.
QString shortcutActionLabel(EditorAction a);

// True for an empty query (trimmed, lower-cased), else when the action's label
// or one of its current combinations' labels contains it.
bool shortcutMatches(EditorAction a, const QString& query, const ShortcutBindings& bindings,
                     const ActionLabelFn& labelOf, const KeyNames& names);

struct ShortcutGroupMatch {
    ShortcutGroup group;
    std::vector<EditorAction> actions;  // declaration order
};
// The groups in order with their matching actions; groups without one are left out.
std::vector<ShortcutGroupMatch> matchingShortcutGroups(const QString& query, const ShortcutBindings& bindings,
                                                       const ActionLabelFn& labelOf, const KeyNames& names);

struct KeyCapModel {
    QString label;
    std::string key;                    // "kc-<action>-<i>"
    std::optional<std::size_t> slot{};  // none: the pending cap of a new combination (not tappable)
    bool active = false;
    bool removable = false;
    bool operator==(const KeyCapModel&) const = default;
};

struct ShortcutRowModel {
    EditorAction action{};
    QString title;
    std::optional<QString> subtitle;
    std::vector<KeyCapModel> caps;
    bool addButton = false;
    bool resetButton = false;
    bool operator==(const ShortcutRowModel&) const = default;
};

// The read-only rows of keys and gestures the page handles itself.
struct FixedShortcutRow {
    QString title;
    QStringList caps;
};
std::vector<FixedShortcutRow> fixedShortcutRows();

// The recording machine. Idle until a cap or an add button starts it; a key
// (not a modifier alone, not Escape) then assigns and ends it; Escape ends it
// with no change. Starting again moves the recording to the new slot.
class ShortcutRecorder {
public:
    struct Recording {
        EditorAction action;
        std::size_t slot;  // the action's combination count stands for a new one
        bool operator==(const Recording&) const = default;
    };

    const std::optional<Recording>& recording() const { return recording_; }
    const std::optional<QString>& takenMessage() const { return taken_; }
    const std::optional<EditorAction>& messageAction() const { return messageAction_; }

    void start(EditorAction a, std::size_t slot);
    // Ends the recording; the bindings stay as they are.
    void cancel() { recording_.reset(); }
    // After "Reset all".
    void clearMessage() { taken_.reset(); }

    struct KeyOutcome {
        bool handled = false;
        std::optional<ShortcutBindings> save{};  // the bindings to store
    };
    // One key-down: `combo` is none for a modifier alone.
    KeyOutcome onKey(bool escape, const std::optional<KeyCombo>& combo, const ShortcutBindings& current,
                     const ActionLabelFn& labelOf);

    ShortcutRowModel row(EditorAction a, const ShortcutBindings& bindings, const ActionLabelFn& labelOf,
                         const KeyNames& names) const;

private:
    std::optional<Recording> recording_;
    std::optional<QString> taken_;
    std::optional<EditorAction> messageAction_;
};

}  // namespace tessaro
