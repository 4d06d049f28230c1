// The brand panel's decisions without widgets: the contrast badge, the role
// colours and their change, the font row, the watermark layer and the sizes a
// logo is rasterised and analysed at.
#pragma once

#include "model/brand_spec.h"
#include "model/layer.h"

#include <QSize>
#include <QSizeF>
#include <QString>

#include <array>
#include <optional>
#include <string>
#include <vector>

namespace tessaro {

class L10n;

struct ContrastBadge {
    double ratio = 1;
    bool ok = false;      // at least 4.5: the green check, else the red warning
    QString level;        // "AAA", "AA" or "—"
    QString ratioText;    // one decimal
};
// Worked out from the two colours every time; the kit's stored contrast is not read.
ContrastBadge contrastBadge(Argb text, Argb background);

enum class BrandRole { text, textBg, caption, stroke, accent };
inline constexpr std::array<BrandRole, 5> kBrandRoles = {BrandRole::text, BrandRole::textBg, BrandRole::caption,
                                                         BrandRole::stroke, BrandRole::accent};
Argb brandRoleColor(const BrandSpec& kit, BrandRole role);
QString brandRoleLabel(const L10n& l10n, BrandRole role);
// The kit with the role's colour replaced and the contrast worked out again (two decimals).
BrandSpec brandWithRole(const BrandSpec& kit, BrandRole role, Argb colour);

// The font row: the kit's font, then its alternatives other than it.
std::vector<std::string> brandFontChoices(const BrandSpec& kit);
// The chosen family becomes the font; the old font goes last among the alternatives.
BrandSpec brandWithFont(const BrandSpec& kit, const std::string& family);

// The logo as a layer at the top-right corner for the whole day.
std::shared_ptr<const ImageLayer> brandWatermarkLayer(std::string id, const std::string& logoPath);

// The pixel size an SVG of this size is rendered at (longer side 1024); none
// when the size is not finite and positive.
std::optional<QSize> brandSvgRasterSize(QSizeF svgSize);
// The size a logo is analysed at: longer side 256 when larger, else as it is.
QSize brandAnalysisSize(QSize image);

}  // namespace tessaro
