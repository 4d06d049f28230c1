// A key combination: a logical key id of the keyboard model the stored
// bindings use (character keys by their lower-case code point, named keys by
// fixed 64-bit ids) and four modifier flags. The stored text form is byte for
// byte the program's format: flag letters "psac" (only those set, in that
// order), ":", the key id in lower-case hexadecimal.
//
// On this system "p" (command) is Ctrl, "c" (control) is Super (Qt's Meta),
// "a" (option) is Alt.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include <QString>
#include <Qt>

class QKeyEvent;

namespace tessaro {

namespace keys {
inline constexpr std::uint64_t kSpace = 0x20;
inline constexpr std::uint64_t kBackspace = 0x100000008;
inline constexpr std::uint64_t kTab = 0x100000009;
inline constexpr std::uint64_t kEnter = 0x10000000d;
inline constexpr std::uint64_t kEscape = 0x10000001b;
inline constexpr std::uint64_t kDelete = 0x10000007f;
inline constexpr std::uint64_t kArrowDown = 0x100000301;
inline constexpr std::uint64_t kArrowLeft = 0x100000302;
inline constexpr std::uint64_t kArrowRight = 0x100000303;
inline constexpr std::uint64_t kArrowUp = 0x100000304;
inline constexpr std::uint64_t kEnd = 0x100000305;
inline constexpr std::uint64_t kHome = 0x100000306;
inline constexpr std::uint64_t kCapsLock = 0x100000104;
inline constexpr std::uint64_t kFn = 0x100000106;
inline constexpr std::uint64_t kControlLeft = 0x200000100, kControlRight = 0x200000101;
inline constexpr std::uint64_t kShiftLeft = 0x200000102, kShiftRight = 0x200000103;
inline constexpr std::uint64_t kAltLeft = 0x200000104, kAltRight = 0x200000105;
inline constexpr std::uint64_t kMetaLeft = 0x200000106, kMetaRight = 0x200000107;
inline constexpr std::uint64_t kControl = 0x2000001f0, kShift = 0x2000001f2, kAlt = 0x2000001f4,
                               kMeta = 0x2000001f6;
inline constexpr std::uint64_t kNumpadEnter = 0x20000020d;
inline constexpr std::uint64_t kNumpadAdd = 0x20000022b;
inline constexpr std::uint64_t kNumpadSubtract = 0x20000022d;

// Whether the id is one of the 14 modifier keys (no combo is made of them).
bool isModifier(std::uint64_t id);
// The logical id of a Qt key (keypad Enter, Add and Subtract by the keypad
// modifier); none for keys outside the table.
std::optional<std::uint64_t> logicalIdOf(int qtKey, Qt::KeyboardModifiers modifiers = {});
}  // namespace keys

// A key-down that an activator accepts: its key and its exact modifiers.
struct KeyActivator {
    std::uint64_t key = 0;
    bool meta = false, shift = false, alt = false, control = false;

    // A key press (repeats included) of this key with exactly these modifiers.
    bool accepts(const QKeyEvent& event) const;
};

struct KeyCombo {
    std::uint64_t key = 0;
    bool meta = false;     // "p": Ctrl here
    bool shift = false;    // "s"
    bool alt = false;      // "a"
    bool control = false;  // "c": Super here

    bool operator==(const KeyCombo&) const = default;
    std::size_t hash() const;

    // None without ":" or with an id that is not hexadecimal or needs more than 64 bits.
    static std::optional<KeyCombo> parse(const std::string& text);
    std::string serialize() const;
    // "KeyCombo(" + serialized + ")".
    std::string toString() const;

    // None for a modifier key alone. Keypad Enter, Add and Subtract become
    // Enter, "+" and "-".
    static std::optional<KeyCombo> fromEvent(const QKeyEvent& event);
    KeyActivator toActivator() const;
    // A letter or digit without modifiers.
    bool isBareCharacter() const;
    // "Ctrl+", "Alt+", "Shift+", "Super+" as set, then the key's name; `names`
    // overrides the name of single keys.
    QString label(const std::map<std::uint64_t, QString>& names = {}) const;
};

}  // namespace tessaro
