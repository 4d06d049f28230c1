// The catalog of everything this program renders by itself, and the factories
// that turn a catalog entry into the content the editor inserts or previews.
// Callers pass only entries whose family is a built-in item of their type, as
// every entry of a merged catalog is.
#pragma once

#include "features/catalog/domain/app_catalog.h"
#include "model/caption_style.h"
#include "features/catalog/domain/transition_catalog.h"
#include "features/effects/domain/effect_catalog.h"
#include "model/layer.h"
#include "model/shape.h"

#include <memory>
#include <optional>
#include <string>

namespace tessaro {

// The 225 built-in items in five groups and their 21 categories; a new value on each call.
AppCatalog builtinCatalog();

// The preset itself when the entry changes nothing, else a new style with the entry's id.
CaptionStylePtr captionStyleOf(const CatalogEntry& entry, const std::optional<std::string>& name = std::nullopt);
// The layer restyled by the entry's text preset and its layer params.
std::shared_ptr<const TextLayer> textLayerOf(const CatalogEntry& entry, const std::shared_ptr<const TextLayer>& layer);
std::string textSampleOf(const CatalogEntry& entry);
// Throws std::out_of_range for a family outside the effect catalogue.
EffectDef effectOf(const CatalogEntry& entry);
// `spec` unchanged unless params "shape" is an object that reads as a shape.
ShapeSpec shapeOf(const CatalogEntry& entry, const ShapeSpec& spec);
// Throws std::out_of_range for a family outside the transition catalogue.
TransitionDef transitionOf(const CatalogEntry& entry);

}  // namespace tessaro
