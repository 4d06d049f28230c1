/*
 * Translates between Qt key events, logical key ids, stored text and the labels shown to the user.
 * An event passes through logicalIdOf, which turns the Qt key into an id, and comboFlagsOf, which
 * maps the modifiers; both matching a press and recording a new combination build on these two.
 * Stored text goes through parse and serialize, and label goes from the id back to a Qt key to
 * find a printable name. Character keys use their lower-case code point as id, and the other known
 * keys come from one table.
 */
#include "core/shortcuts/key_combo.h"

#include <array>
#include <functional>
#include <utility>

#include <QChar>
#include <QKeyEvent>
#include <QKeySequence>

namespace tessaro {

namespace keys {

namespace {

// Named keys: Qt key <-> logical id. The first entry of an id is the one its
// label comes from.
struct NamedKey {
    int qt;
    std::uint64_t id;
};
// Read in both directions: by Qt key for events, by id for labels. Qt reports Shift+Tab as
// Key_Backtab, so that row lets a combination of Tab with the shift flag match. The array size
// must equal the number of rows, since spare entries would be zero-filled.
constexpr std::array<NamedKey, 37> kNamed{{
    {Qt::Key_Backspace, kBackspace},
    {Qt::Key_Tab, kTab},
    {Qt::Key_Backtab, kTab},
    {Qt::Key_Return, kEnter},
    {Qt::Key_Enter, kEnter},
    {Qt::Key_Escape, kEscape},
    {Qt::Key_Delete, kDelete},
    {Qt::Key_Down, kArrowDown},
    {Qt::Key_Left, kArrowLeft},
    {Qt::Key_Right, kArrowRight},
    {Qt::Key_Up, kArrowUp},
    {Qt::Key_End, kEnd},
    {Qt::Key_Home, kHome},
    {Qt::Key_CapsLock, kCapsLock},
    {Qt::Key_Control, kControl},
    {Qt::Key_Shift, kShift},
    {Qt::Key_Alt, kAlt},
    {Qt::Key_Meta, kMeta},
    {Qt::Key_AltGr, kAltRight},
    {Qt::Key_Super_L, kMetaLeft},
    {Qt::Key_Super_R, kMetaRight},
    {Qt::Key_PageUp, 0x100000308},
    {Qt::Key_PageDown, 0x100000307},
    {Qt::Key_Insert, 0x100000407},
    {Qt::Key_F1, 0x100000801},
    {Qt::Key_F2, 0x100000802},
    {Qt::Key_F3, 0x100000803},
    {Qt::Key_F4, 0x100000804},
    {Qt::Key_F5, 0x100000805},
    {Qt::Key_F6, 0x100000806},
    {Qt::Key_F7, 0x100000807},
    {Qt::Key_F8, 0x100000808},
    {Qt::Key_F9, 0x100000809},
    {Qt::Key_F10, 0x10000080a},
    {Qt::Key_F11, 0x10000080b},
    {Qt::Key_F12, 0x10000080c},
    {Qt::Key_Menu, 0x100000505},
}};

constexpr std::array<std::uint64_t, 14> kModifierIds{kShift,   kShiftLeft, kShiftRight, kControl, kControlLeft,
                                                     kControlRight, kAlt,   kAltLeft,    kAltRight, kMeta,
                                                     kMetaLeft, kMetaRight, kCapsLock,   kFn};

// Qt numbers its non-character keys from here up.
constexpr int kQtSpecialKeys = 0x01000000;

}  // namespace

// The Qt key a named id's label comes from.
int qtKeyOfNamed(std::uint64_t id) {
    for (const auto& k : kNamed) {
        if (k.id == id) return k.qt;
    }
    // Zero means no Qt key is known; comboKeyName then prints the id as a number.
    return 0;
}

bool isModifier(std::uint64_t id) {
    for (auto m : kModifierIds) {
        if (m == id) return true;
    }
    return false;
}

std::optional<std::uint64_t> logicalIdOf(int qtKey, Qt::KeyboardModifiers modifiers) {
    // Has to come before the table and the character range, which would give these keys the ids of
    // their main-keyboard twins.
    if (modifiers.testFlag(Qt::KeypadModifier)) {
        if (qtKey == Qt::Key_Enter || qtKey == Qt::Key_Return) return kNumpadEnter;
        if (qtKey == Qt::Key_Plus) return kNumpadAdd;
        if (qtKey == Qt::Key_Minus) return kNumpadSubtract;
    }
    for (const auto& k : kNamed) {
        if (k.qt == qtKey) return k.id;
    }
    // Below the special keys, Qt's key codes are Unicode code points with letters in upper case.
    // Key_Z is 0x5a and becomes 0x7a. The upper bound is the last code point.
    if (qtKey > 0 && qtKey < kQtSpecialKeys && qtKey <= 0x10FFFF) {
        const char32_t cp = char32_t(qtKey);
        return std::uint64_t(QChar::toLower(cp));
    }
    return std::nullopt;
}

}  // namespace keys

namespace {

struct ComboFlags {
    bool meta, shift, alt, control;
};

// Ctrl is the command flag here and Super (Qt's Meta) the control flag.
ComboFlags comboFlagsOf(Qt::KeyboardModifiers m) {
    // The values fill ComboFlags by position, so their order must stay meta, shift, alt, control.
    return {m.testFlag(Qt::ControlModifier), m.testFlag(Qt::ShiftModifier), m.testFlag(Qt::AltModifier),
            m.testFlag(Qt::MetaModifier)};
}

}  // namespace

bool KeyActivator::accepts(const QKeyEvent& event) const {
    if (event.type() != QEvent::KeyPress) return false;
    const auto id = keys::logicalIdOf(event.key(), event.modifiers());
    if (!id || *id != key) return false;
    const ComboFlags f = comboFlagsOf(event.modifiers());
    // All four flags must match exactly, so Ctrl+Shift+Z does not trigger an activator for Ctrl+Z.
    // Keypad ids are compared as they are, without the folding fromEvent does.
    return f.meta == meta && f.shift == shift && f.alt == alt && f.control == control;
}

std::size_t KeyCombo::hash() const {
    std::size_t h = std::hash<std::uint64_t>()(key);
    for (bool b : {meta, shift, alt, control}) h = h * 31 + std::size_t(b);
    return h;
}

// Reads "<flags>:<hex id>": "ps:7a" is key 0x7a with meta and shift, and ":20" is the space key
// without flags. A missing colon, an empty id or a character that is not a hex digit gives no
// result.
std::optional<KeyCombo> KeyCombo::parse(const std::string& text) {
    const auto colon = text.find(':');
    if (colon == std::string::npos) return std::nullopt;
    const std::string hex = text.substr(colon + 1);
    if (hex.empty()) return std::nullopt;
    std::uint64_t id = 0;
    for (char ch : hex) {
        int d;
        if (ch >= '0' && ch <= '9') d = ch - '0';
        else if (ch >= 'a' && ch <= 'f') d = ch - 'a' + 10;
        else if (ch >= 'A' && ch <= 'F') d = ch - 'A' + 10;
        else return std::nullopt;
        // An id past 64 bits is as unreadable as a non-number.
        if (id > (UINT64_MAX >> 4)) return std::nullopt;
        // Each digit shifts the id by four bits: "7a" gives 7, then 7 * 16 + 10 = 122.
        id = (id << 4) | std::uint64_t(d);
    }
    const std::string flags = text.substr(0, colon);
    KeyCombo c{.key = id};
    // Flags are found by letter, so their order does not matter and unknown letters are ignored.
    c.meta = flags.find('p') != std::string::npos;
    c.shift = flags.find('s') != std::string::npos;
    c.alt = flags.find('a') != std::string::npos;
    c.control = flags.find('c') != std::string::npos;
    return c;
}

// Writes the flags in a fixed order and the id in lower-case hex without leading zeros, so equal
// combinations give equal text that parse reads back.
std::string KeyCombo::serialize() const {
    std::string out;
    if (meta) out += 'p';
    if (shift) out += 's';
    if (alt) out += 'a';
    if (control) out += 'c';
    out += ':';
    static constexpr char kHex[] = "0123456789abcdef";
    std::string digits;
    std::uint64_t v = key;
    // Runs at least once, so a key of 0 becomes "0"; parse rejects an empty id.
    do {
        digits.insert(digits.begin(), kHex[v & 0xf]);
        v >>= 4;
    } while (v != 0);
    return out + digits;
}

std::string KeyCombo::toString() const { return "KeyCombo(" + serialize() + ")"; }

std::optional<KeyCombo> KeyCombo::fromEvent(const QKeyEvent& event) {
    auto id = keys::logicalIdOf(event.key(), event.modifiers());
    // A modifier pressed alone is no combination, so nothing is returned until another key joins
    // it.
    if (!id || keys::isModifier(*id)) return std::nullopt;
    // Folds the keypad's Enter, plus and minus into the main keys' ids, so a recorded combination
    // has one form whichever key was pressed.
    if (*id == keys::kNumpadEnter) id = keys::kEnter;
    else if (*id == keys::kNumpadAdd) id = 0x2b;
    else if (*id == keys::kNumpadSubtract) id = 0x2d;
    const ComboFlags f = comboFlagsOf(event.modifiers());
    return KeyCombo{.key = *id, .meta = f.meta, .shift = f.shift, .alt = f.alt, .control = f.control};
}

KeyActivator KeyCombo::toActivator() const {
    return KeyActivator{.key = key, .meta = meta, .shift = shift, .alt = alt, .control = control};
}

bool KeyCombo::isBareCharacter() const {
    if (meta || shift || alt || control) return false;
    // The lower-case letters a to z and the digits 0 to 9; space and punctuation do not count.
    return (key >= 97 && key <= 122) || (key >= 48 && key <= 57);
}

namespace {

QString comboKeyName(std::uint64_t key) {
    switch (key) {
        case keys::kArrowLeft: return QStringLiteral("←");
        case keys::kArrowRight: return QStringLiteral("→");
        case keys::kArrowUp: return QStringLiteral("↑");
        case keys::kArrowDown: return QStringLiteral("↓");
        // The names printed on a PC keyboard, as Linux programs show them.
        case keys::kBackspace: return QStringLiteral("Backspace");
        case keys::kDelete: return QStringLiteral("Delete");
        case keys::kEnter: return QStringLiteral("Enter");
        case keys::kTab: return QStringLiteral("Tab");
        case keys::kEscape: return QStringLiteral("Esc");
        case keys::kHome: return QStringLiteral("Home");
        case keys::kEnd: return QStringLiteral("End");
        // Both "=" and "+" show as "+", and the minus key shows the typographic minus sign.
        case 0x3d:
        case 0x2b: return QStringLiteral("+");
        case 0x2d: return QString(QChar(0x2212));
        default: break;
    }
    int qt = 0;
    if (key <= 0x10FFFF) {
        // Qt names letters by their upper-case code, the reverse of the step in logicalIdOf.
        qt = int(QChar::toUpper(char32_t(key)));
    } else {
        qt = keys::qtKeyOfNamed(key);
    }
    QString name = qt ? QKeySequence(qt).toString(QKeySequence::NativeText) : QString();
    // An id Qt has no name for still gets a visible label, its number in hex.
    if (name.isEmpty()) name = QStringLiteral("0x") + QString::number(qulonglong(key), 16);
    if (name.size() == 1) name = name.toUpper();
    return name;
}

}  // namespace

// The modifiers print in the order Ctrl, Alt, Shift, Super, unlike the stored text: "ps:7a" shows
// as "Ctrl+Shift+Z". An entry in names replaces only the key's part of the label.
QString KeyCombo::label(const std::map<std::uint64_t, QString>& names) const {
    QString out;
    if (meta) out += QStringLiteral("Ctrl+");
    if (alt) out += QStringLiteral("Alt+");
    if (shift) out += QStringLiteral("Shift+");
    if (control) out += QStringLiteral("Super+");
    auto it = names.find(key);
    return out + (it != names.end() ? it->second : comboKeyName(key));
}

}  // namespace tessaro
