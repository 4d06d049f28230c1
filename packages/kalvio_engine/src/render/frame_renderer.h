#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "composition/segment_placement.h"
#include "image/image.h"
#include "render/caption_line_spec.h"
#include "render/render_passes.h"
#include "toolkit/channels/encodable_value.h"

namespace kalvio {

// The look of one composition: framing, background, jump cuts, grades,
// effects, captions and overlays, read once from the export spec for one output
// size. Used by one frame at a time.
class FrameRenderer {
public:
    // `overlay` asks for App's overlay rasters (when the export asks for them).
    FrameRenderer(const tk::EncodableMap& spec, int width, int height, bool overlay = false);
    ~FrameRenderer();

    int width() const { return width_; }
    int height() const { return height_; }
    // Caption lines of the export spec (also when they are not burnt in), for ducking.
    const std::vector<CaptionLineSpec>& lines() const { return lines_; }
    // Preview quality: a cheaper blurred background, and sources shrunk to
    // the size the frame shows them at before they are composited.
    void setPreview(bool on) { preview_ = on; }

    // One segment's picture of the decoded `source` at output time t, exactly
    // width x height.
    Image base(Image source, const SegmentPlacement& seg, double t) const;
    // In the preview, the size (stored orientation) a decoded sw x sh source
    // of `seg` may be shrunk to before base(): the size the frame shows it at.
    // None in exports, or when the source is not shown smaller.
    std::optional<std::pair<int, int>> shrunkSize(const SegmentPlacement& seg, double t, int sw, int sh) const;
    // The whole-frame passes: track grade, effects, caption, overlays.
    Image finish(Image image, const SegmentPlacement& seg, double t);

    // A part of a source picture, in its pixels (rows from the top).
    struct SourceRegion {
        int x = 0, y = 0, width = 0, height = 0;
        bool operator==(const SourceRegion&) const = default;
    };
    // When a solo frame of `seg` at t is nothing but a still part of the
    // source scaled to the whole frame (framing, crop and zoom, no pass that
    // changes pixels), that part, rounded to even pixels, so the frame can skip
    // the compositing image.
    std::optional<SourceRegion> plainRegion(const SegmentPlacement& seg, double t, int sourceWidth,
                                            int sourceHeight) const;

    // What acts on a frame of `seg` at t that shows the decoded, opaque sw x sh
    // picture exactly as it is (no framing moves or scales it), when each of
    // those things changes pixels one by one: grades without sharpening, App's
    // overlays. None when anything else would touch the frame (framing,
    // effects, a caption, a sharpening grade).
    struct PointwiseLook {
        const ColorGradeFx* clipGrade = nullptr;
        const ColorGradeFx* trackGrade = nullptr;
        OverlayPass* overlay = nullptr;
    };
    std::optional<PointwiseLook> pointwiseLook(const SegmentPlacement& seg, double t, int sourceWidth,
                                               int sourceHeight) const;

    // Subject centre as a fraction of the picture width, smoothed over the
    // segment's own steps lo..hi (source seconds).
    double subjectX(const std::string& id, double s, double lo, double hi) const;
    // The picture scaled to fill the frame, centred and blurred.
    Image blurredBackground(const Image& picture) const;

    // The first caption line of `seg`'s source active at output time t
    // (index into lines()), if any.
    std::optional<size_t> activeLine(const SegmentPlacement& seg, double t) const;

    const std::string& backgroundKind() const { return bgKind_; }
    OverlayPass* overlay() const { return overlay_.get(); }

private:
    Image background(const Image& picture) const;
    // Where a w × h picture of `seg` lands at time t: scale k and offset (x, y),
    // filled (cover, following the subject) or fitted inside the frame.
    struct Placement {
        bool fill;
        double k, x, y;
    };
    Placement place(const SegmentPlacement& seg, double t, double w, double h) const;

    int width_, height_;
    bool tracking_ = true;
    double smoothing_ = 0.7;
    double manualOffset_ = 0;
    std::map<std::string, std::vector<double>> tracks_;
    double stepMs_ = 200;
    std::string bgKind_ = "none";
    float bgR_ = 0, bgG_ = 0, bgB_ = 0;  // linear
    double bgBlur_ = 24;
    Image bgImage_;
    bool jumpCuts_ = false;
    std::vector<CaptionLineSpec> lines_;
    std::unique_ptr<CaptionPass> captions_;
    bool captionsOn_ = false;
    std::unique_ptr<EffectPass> effects_;
    std::map<int, std::unique_ptr<GradePass>> clipGrades_;
    std::unique_ptr<GradePass> trackGrade_;
    std::unique_ptr<OverlayPass> overlay_;
    std::atomic<bool> preview_{false};
};

}  // namespace kalvio
