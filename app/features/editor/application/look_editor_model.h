// Decisions of the look and stroke editors: which controls a layer gets, the
// fixed values a switch turns on, readout texts, and the stroke edits.
#pragma once

#include "model/layer.h"
#include "model/look.h"
#include "model/text_style.h"
#include "model/project.h"

#include <QString>

#include <functional>
#include <string>

namespace tessaro {

class L10n;

// The layer's copy with look = f(its look) for text and image layers; any
// other layer comes back unchanged.
LayerPtr withLook(const LayerPtr& layer, const std::function<LayerLook(const LayerLook&)>& f);
// The look of a text or image layer, else the default look.
LayerLook lookOf(const Layer& layer);

// What the look editor offers for a layer.
struct LookControls {
    bool imageLayer = false;  // shadow, outline and mirror
    bool fileImage = false;   // corner radius and crop
};
LookControls lookControlsOf(const Layer& layer);

// What a switch turns on: never an earlier value.
LookShadow lookShadowDefault();
LookOutline lookOutlineDefault();

// The localized label of a colour-correction key; keys other than the first
// six get the brightness label.
QString adjustLabel(std::string_view key, const L10n& l10n);
// Slider range of a colour-correction key.
double adjustMin(std::string_view key);
double adjustMax(std::string_view key);

// Readouts ("px" is the pixel unit's symbol in every language).
QString pixelsReadout(double v);
QString percentReadout(double v);
QString cornerPercentReadout(double v);
QString signedReadout(double v);
QString degreesReadout(double v);
QString adjustReadout(std::string_view key, double v);

// The layer the project holds under `layer`'s id, or none when it is gone.
LayerPtr liveLayer(const Project& project, const std::string& id);

// ---- stroke editor ----
int strokeDivisions(double maxWidth);
// "3 px" for a whole number, else one decimal ("2.5 px").
QString strokeWidthReadout(double v);
// A position none of the three names is shown as outside.
std::string strokePositionShown(const std::string& position);
// The stroke with every alpha (colour, or each gradient stop) set to `opacity`.
TextStroke strokeWithOpacity(const TextStroke& s, double opacity);
// A picked fill colour keeps the stroke's own alpha.
TextStroke strokeWithFillColor(const TextStroke& s, Argb picked);

}  // namespace tessaro
