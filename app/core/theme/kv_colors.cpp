/*
 * Answers each colour token by choosing between a dark and a light ARGB literal at the moment of
 * the call. Nothing is stored, so a brightness change shows at the next read.
 */
#include "core/theme/kv_colors.h"

#include "core/theme/kv_theme.h"

namespace tessaro {
namespace {
QColor pick(unsigned int dark, unsigned int light) { return kvArgb(KvTheme::isLight() ? light : dark); }
}  // namespace

QColor KvColors::bg() { return pick(0xFF0A0A0A, 0xFFF2F2F4); }
QColor KvColors::fg() { return pick(0xFFFFFFFF, 0xFF141416); }
QColor KvColors::onFg() { return pick(0xFF000000, 0xFFFFFFFF); }
// The top byte is alpha: 0x14 is 20 of 255, about 8% white over whatever lies beneath, so the
// result depends on the backdrop.
QColor KvColors::surface() { return pick(0x14FFFFFF, 0x0A000000); }
QColor KvColors::surfaceHigh() { return pick(0x1CFFFFFF, 0x10000000); }
QColor KvColors::surfaceHigher() { return pick(0x29FFFFFF, 0x1C000000); }
QColor KvColors::stroke() { return pick(0x1FFFFFFF, 0x1A000000); }
QColor KvColors::strokeStrong() { return pick(0x33FFFFFF, 0x33000000); }
QColor KvColors::text() { return pick(0xFFF5F5F5, 0xFF141416); }
QColor KvColors::textMuted() { return pick(0x99FFFFFF, 0x99000000); }
QColor KvColors::textFaint() { return pick(0x5CFFFFFF, 0x5C000000); }
QColor KvColors::timelineBg() { return pick(0xFF191919, 0xFFE9E9EB); }
QColor KvColors::danger() { return kvArgb(0xFFFF453A); }
QColor KvColors::accent() { return kvArgb(0xFFFF5A1F); }

}  // namespace tessaro
