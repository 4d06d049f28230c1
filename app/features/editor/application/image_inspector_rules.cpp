/*
 * Works out the image inspector's tabs and the sliders for a shape's parameters. A table of rows
 * says which parameters a kind has, and the chosen row then drives reading, writing, text, label
 * and step count. Two parameters are fields of ShapeSpec and the rest sit in its params map, so
 * reading and writing branch on the row's name. Writes leave the given spec alone and return a new
 * one.
 */
#include "features/editor/application/image_inspector_rules.h"

#include "features/catalog/domain/shape_vocabulary.h"
#include "l10n/l10n.h"

#include <algorithm>
#include <cmath>

namespace tessaro {

std::string imgTabName(ImgTab t) {
    switch (t) {
        case ImgTab::shape: return "shape";
        case ImgTab::layer: return "layer";
        case ImgTab::look: return "look";
        case ImgTab::mask: return "mask";
        case ImgTab::anim: return "anim";
        case ImgTab::color: return "color";
    }
    return "layer";
}

// Searches by comparing with imgTabName, so both directions share one spelling. A new tab must
// join this list too, or its name won't be found.
std::optional<ImgTab> imgTabNamed(std::string_view name) {
    for (ImgTab t : {ImgTab::shape, ImgTab::layer, ImgTab::look, ImgTab::mask, ImgTab::anim, ImgTab::color}) {
        if (imgTabName(t) == name) return t;
    }
    return std::nullopt;
}

std::vector<ImgTab> imgTabs(bool hasShape) {
    std::vector<ImgTab> out;
    if (hasShape) out.push_back(ImgTab::shape);
    for (ImgTab t : {ImgTab::layer, ImgTab::look, ImgTab::mask, ImgTab::anim, ImgTab::color}) out.push_back(t);
    return out;
}

QString imgTabLabel(const L10n& l10n, ImgTab t) {
    switch (t) {
        case ImgTab::shape: return l10n.tabShape();
        case ImgTab::layer: return l10n.tabLayer();
        case ImgTab::look: return l10n.edTabLook();
        case ImgTab::mask: return l10n.tabMask();
        case ImgTab::anim: return l10n.tabAnimation();
        case ImgTab::color: return l10n.insColor();
    }
    return {};
}

ImgTab initialImgTab(const std::optional<std::string>& handOver, const std::optional<std::string>& edtab,
                     bool hasShape) {
    // A name that is turned down lets the next source decide: a hand-over of "shape" with "mask"
    // in edtab, on a layer without a shape, opens the mask tab.
    auto usable = [hasShape](const std::optional<std::string>& name) -> std::optional<ImgTab> {
        if (!name) return std::nullopt;
        const auto t = imgTabNamed(*name);
        if (!t || (*t == ImgTab::shape && !hasShape)) return std::nullopt;
        return t;
    };
    if (auto t = usable(handOver)) return *t;
    if (auto t = usable(edtab)) return *t;
    return hasShape ? ImgTab::shape : ImgTab::layer;
}

std::vector<ShapeParamRow> shapeParamRows(std::string_view kind) {
    // A row can serve several kinds and a kind can have several rows: "star" gets points and then
    // inner. The trailing true marks whole numbers.
    static const std::vector<ShapeParamRow> rows{
        {{"polygon"}, "sides", 3, 16, true},       {{"star", "badge"}, "points", 3, 24, true},
        {{"star", "badge"}, "inner", 0.1, 0.95},  {{"bubble"}, "tail", 0.08, 0.92},
        {{"cross", "ring"}, "thick", 0.05, 0.9},  {{"rounded"}, "radius", 0, 0.5},
        {{"brush"}, "bw", 0.002, 0.3},
    };
    std::vector<ShapeParamRow> out;
    for (const auto& r : rows) {
        if (std::find(r.kinds.begin(), r.kinds.end(), kind) != r.kinds.end()) out.push_back(r);
    }
    return out;
}

double shapeRowShown(const ShapeParamRow& row, const ShapeSpec& spec) {
    double v = row.min;
    if (row.param == "radius") {
        v = spec.radius;
    } else if (row.param == "bw") {
        v = spec.brushWidth;
    } else if (auto stored = spec.params->get(row.param)) {
        v = *stored;
    } else if (auto def = shapeDefaultParams(spec.kind).get(row.param)) {
        v = *def;
    }
    // A stored value can lie outside the slider's range: 40 sides on a polygon is shown as 16,
    // while the spec keeps its 40.
    return std::clamp(v, row.min, row.max);
}

ShapeSpec shapeRowWrite(const ShapeParamRow& row, const ShapeSpec& spec, double v) {
    if (row.param == "radius") return spec.copyWith({.radius = v});
    if (row.param == "bw") return spec.copyWith({.brushWidth = v});
    // The map is shared and constant, so the change goes into a copy and other specs holding the
    // old map are unaffected. The value isn't clamped here; shapeRowShown applies the range on
    // reading.
    PropMap params = *spec.params;
    params.set(row.param, row.whole ? std::round(v) : v);
    return spec.copyWith({.params = std::make_shared<const PropMap>(std::move(params))});
}

QString shapeRowText(const ShapeParamRow& row, double v) {
    if (row.whole) return QString::number(std::lround(v));
    // The width is a fraction: 0.02 × 1080 = 21.6, which rounds to "22 px".
    if (row.param == "bw") return QString::number(std::lround(v * 1080)) + QStringLiteral(" px");
    return QString::number(std::lround(v * 100)) + QStringLiteral(" %");
}

QString shapeRowLabel(const L10n& l10n, const ShapeParamRow& row) {
    if (row.param == "sides") return l10n.shapeSides();
    if (row.param == "points") return l10n.shapePoints();
    if (row.param == "inner") return l10n.shapeInner();
    if (row.param == "tail") return l10n.shapeTail();
    if (row.param == "thick") return l10n.shapeThick();
    if (row.param == "radius") return l10n.bgRadius();
    // Of the table's parameters only "bw" gets this far. A new row needs its own line above, or it
    // would be labelled as brush width.
    return l10n.brushWidth();
}

std::optional<int> shapeRowSteps(const ShapeParamRow& row) {
    if (!row.whole) return std::nullopt;
    // One step per whole number: 3 to 16 sides makes 13 steps.
    return int(std::lround(row.max - row.min));
}

ShapeSpec withShapeKind(const ShapeSpec& spec, const std::string& kind) {
    PropMap params = *spec.params;
    const PropMap defaults = shapeDefaultParams(kind);
    for (const auto& [name, value] : defaults.entries()) {
        // Filling in only the missing names lets a shape go from star to polygon and back and
        // still find its earlier number of points.
        if (!params.contains(name)) params.set(name, value);
    }
    return spec.copyWith({.kind = kind, .params = std::make_shared<const PropMap>(std::move(params))});
}

QString maskRadiusText(double v) { return QString::number(std::lround(v * 200)) + QStringLiteral(" %"); }
QString maskFeatherText(double v) { return QString::number(std::lround(v)) + QStringLiteral(" px"); }

}  // namespace tessaro
