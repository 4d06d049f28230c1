/*
 * Turns each named pulse into a HapticKind handed to one replaceable sink; the pulse is dropped
 * while the switch is off or the sink is empty, as it starts out.
 */
#include "core/ui/haptics.h"

namespace tessaro {
namespace {
std::function<void(HapticKind)>& sink() {
    static std::function<void(HapticKind)> s;
    return s;
}
void emitKind(HapticKind kind) {
    if (!Haptics::enabled) return;
    if (auto& s = sink()) s(kind);
}
}  // namespace

bool Haptics::enabled = true;

void Haptics::light() { emitKind(HapticKind::light); }
void Haptics::medium() { emitKind(HapticKind::medium); }
void Haptics::heavy() { emitKind(HapticKind::heavy); }
void Haptics::tap() { emitKind(HapticKind::selection); }
void Haptics::setSink(std::function<void(HapticKind)> s) { sink() = std::move(s); }

}  // namespace tessaro
