// The name a built-in caption style shows in the interface's language; the stored names are
// French, and a style the program does not ship keeps its stored name.
#pragma once

#include <QString>

namespace tessaro {

class L10n;
struct CaptionStyle;

QString captionStyleLabel(const L10n& l10n, const CaptionStyle& style);

}  // namespace tessaro
