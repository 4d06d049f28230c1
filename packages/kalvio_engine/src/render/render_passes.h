#pragma once

// The whole-frame and transition passes of the frame renderer. Each is one
// call through a small interface; the modules that draw transitions, effects,
// colour grades, burnt-in captions and App's overlays provide them. A factory
// that answers nothing means the pass is absent, and the renderer skips it.

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "image/image.h"
#include "render/caption_line_spec.h"
#include "toolkit/channels/encodable_value.h"

namespace kalvio {

class ColorGradeFx;
struct OverlayImage;

// The picture at `progress` (eased, 0..1) of the transition `kind` from `a`
// to `b`, both width x height (transitions/transitions.h).
Image blendTransition(const Image& a, const Image& b, const std::string& kind, double progress, int width,
                      int height);

// A colour grade (of the main track, or of one segment).
class GradePass {
public:
    virtual ~GradePass() = default;
    // `scale` = picture width / 1080, for sizes inside the grade. A picture
    // whose pixels nothing else holds is graded in place.
    virtual Image apply(Image picture, double scale) const = 0;
    // The grade as a function of each pixel alone, when it is one.
    virtual const ColorGradeFx* pointwise() const { return nullptr; }
};
// The grade a spec value describes; none when it describes no grade.
std::unique_ptr<GradePass> makeGradePass(const tk::EncodableValue& grade);

// The timed effect layers of the export spec.
class EffectPass {
public:
    virtual ~EffectPass() = default;
    virtual Image motion(const Image& frame, double t) = 0;
    virtual Image look(const Image& frame, double t) = 0;
};
// None when the export spec holds no effect.
std::unique_ptr<EffectPass> makeEffectPass(const tk::EncodableMap& spec, int width, int height);

// Burnt-in captions in the style of the export spec's "captions"."style".
class CaptionPass {
public:
    virtual ~CaptionPass() = default;
    // The picture (frame-sized) of line `lineIndex` at source time `v`, or a
    // null image when the line shows nothing then.
    virtual Image image(const CaptionLineSpec& line, int lineIndex, double v) = 0;
};
// None when captions cannot be drawn in this build.
std::unique_ptr<CaptionPass> makeCaptionPass(const tk::EncodableMap& style, int width, int height);

// App's overlay rasters, fetched per frame while an export runs.
class OverlayPass {
public:
    virtual ~OverlayPass() = default;
    // `frame` with the overlays of output millisecond `ms` blended over it
    // (in place when nothing else holds its pixels).
    virtual Image apply(Image frame, int64_t ms) = 0;
    // The rasters apply() lays over the frame at `ms`, lowest first
    // (overlay/overlay_provider.h), for callers that blend them themselves.
    virtual std::vector<OverlayImage> rasters(int64_t ms) = 0;
    // Forgets cached rasters before an export starts.
    virtual void reset() {}
};
// The pass over the shared overlay provider; none when overlays cannot be
// fetched in this build.
std::unique_ptr<OverlayPass> makeOverlayPass(int width, int height);

}  // namespace kalvio
