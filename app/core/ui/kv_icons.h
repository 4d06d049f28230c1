#pragma once
// Icons by name: Material icons (SVG, one pinned npm package) and country flags, drawn with
// Qt Svg so they stay sharp at every interface scale.
#include <QIcon>
#include <QString>

namespace tessaro {

enum class KvIconStyle { filled, outlined, round, sharp, twoTone };

// The Material icon `name` ("play_arrow", "person_outline", "video_library"…) in `style`. The
// glyphs are black on transparent: paint them with kvPaintIcon to recolour. An unknown name
// gives a null icon (logged once), so a typo shows as a gap rather than a crash.
QIcon kvIcon(const QString& name, KvIconStyle style = KvIconStyle::round);

// Path of the 4:3 SVG flag of an ISO 3166 country code ("fr", "GB"…); empty when none exists.
QString kvFlagPath(const QString& countryCode);

// Folder the icon packages are installed in (TESSARO_ASSETS overrides the build's folder).
QString kvIconsDir();

}  // namespace tessaro
