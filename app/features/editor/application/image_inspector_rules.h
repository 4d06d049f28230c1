// Decisions of the image inspector: its tabs and the one it opens on, the
// shape parameter rows with their shown values, writes and texts, and the
// change of a shape's kind.
#pragma once

#include "model/shape.h"

#include <QString>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tessaro {

class L10n;

enum class ImgTab { shape, layer, look, mask, anim, color };

// "shape", "layer", "look", "mask", "anim", "color".
std::string imgTabName(ImgTab t);
std::optional<ImgTab> imgTabNamed(std::string_view name);
// The tabs shown, in strip order: "shape" only for a layer with a shape.
std::vector<ImgTab> imgTabs(bool hasShape);
QString imgTabLabel(const L10n& l10n, ImgTab t);
// A pending rail hand-over, else "edtab", else shape or layer; names that are
// not tabs (or a shape tab without a shape) count as none.
ImgTab initialImgTab(const std::optional<std::string>& handOver, const std::optional<std::string>& edtab,
                     bool hasShape);

struct ShapeParamRow {
    std::vector<std::string> kinds;
    std::string param;  // "radius" and "bw" are fields of ShapeSpec itself, not params
    double min = 0, max = 1;
    bool whole = false;
};

// The rows that apply to `kind`, in table order.
std::vector<ShapeParamRow> shapeParamRows(std::string_view kind);
// Stored value, else the kind's default, else the row's min; within the row's range.
double shapeRowShown(const ShapeParamRow& row, const ShapeSpec& spec);
// The shape with the row's value set (whole rows rounded).
ShapeSpec shapeRowWrite(const ShapeParamRow& row, const ShapeSpec& spec, double v);
// "7", "22 px", "40 %".
QString shapeRowText(const ShapeParamRow& row, double v);
QString shapeRowLabel(const L10n& l10n, const ShapeParamRow& row);
// Slider steps: max − min for whole rows, none (continuous) otherwise.
std::optional<int> shapeRowSteps(const ShapeParamRow& row);

// The new kind with the new kind's defaults under the stored params (stored
// values win, other kinds' params stay); the aspect is kept.
ShapeSpec withShapeKind(const ShapeSpec& spec, const std::string& kind);

// The mask's corner radius (0.5 reads "100 %") and feather ("12 px").
QString maskRadiusText(double v);
QString maskFeatherText(double v);

}  // namespace tessaro
