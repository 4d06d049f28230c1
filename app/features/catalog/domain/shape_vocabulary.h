// The shared words for shape kinds: shown name, default parameters and the
// default height-to-width ratio of a new shape.
#pragma once

#include "model/keyframes.h"
#include "model/layer.h"
#include "model/shape.h"

#include <QRectF>
#include <QString>
#include <cstdint>
#include <string>
#include <string_view>

namespace tessaro {

class L10n;

// Any kind without a label comes back unchanged.
QString shapeLabel(std::string_view kind, const L10n& l10n);
PropMap shapeDefaultParams(std::string_view kind);
double shapeDefaultAspect(std::string_view kind);

// The twenty parametric kinds, in the order grids offer them.
const std::vector<std::string>& shapeGridKinds();
// A new shape of `kind`: yellow fill, no outline, the kind's aspect and parameters.
ShapeSpec shapeBaseSpec(const std::string& kind);
// A shape added from the library: its size and animation by kind.
double shapeAddScale(std::string_view kind);
TextAnim shapeAddAnim(std::string_view kind);
// The layer a library tap adds: centred at y 0.4 over [start, end).
std::shared_ptr<const ImageLayer> libraryShapeLayer(const std::string& id, const ShapeSpec& shape, std::int64_t start,
                                                    std::int64_t end);
// Where an icon draws its shape on a w × h canvas: 0.56 w wide, aspect × that
// high but at most 0.56 h and never under 2, centred.
QRectF shapeIconBox(double aspect, double w, double h);

}  // namespace tessaro
