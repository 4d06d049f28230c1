/*
 * Reads the export spec once into fields and passes, then builds each frame in two steps: base()
 * turns, crops, grades and places one segment's picture, and finish() runs the track-wide passes
 * over the result. All framing comes from place(), which base(), shrunkSize(), pointwiseLook() and
 * plainRegion() share, so that the shortcuts agree with the composited frame. The two shortcut
 * queries answer nothing as soon as anything else would touch the pixels. Vertical offsets count
 * from the bottom of the picture.
 */
#include "render/frame_renderer.h"

#include <algorithm>
#include <cmath>

#include <QImage>
#include <QImageReader>
#include <opencv2/core.hpp>

namespace kalvio {

namespace {

const tk::EncodableMap& mapAt(const tk::EncodableMap& m, const char* key) {
    // Static, so that the reference returned for an absent or wrongly typed key stays valid;
    // lookups in it then give the callers' defaults.
    static const tk::EncodableMap empty;
    const tk::EncodableValue* v = m.find(key);
    return v && v->isMap() ? v->asMap() : empty;
}

double numberAt(const tk::EncodableMap& m, const char* key, double fallback) {
    const tk::EncodableValue* v = m.find(key);
    return v && v->isNumber() ? v->asDouble() : fallback;
}

bool boolAt(const tk::EncodableMap& m, const char* key, bool fallback) {
    const tk::EncodableValue* v = m.find(key);
    return v && v->isBool() ? v->get<bool>() : fallback;
}

double roundHalfAway(double v) { return std::round(v); }

Image loadPicture(const std::string& path) {
    QImageReader reader(QString::fromStdString(path));
    // Applies the orientation stored in the file's metadata, so that a photo taken sideways is
    // read upright.
    reader.setAutoTransform(true);
    QImage img = reader.read();
    // An unreadable file gives a null image, which background() replaces with black.
    if (img.isNull()) return {};
    img = img.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    BgraFrame f;
    f.width = img.width();
    f.height = img.height();
    f.stride = static_cast<int>(img.bytesPerLine());
    f.data = img.bits();
    return Image::fromBgra(f);
}

// The picture turned upright; exact quarter turns on the stored rows.
Image oriented(Image src, Orientation o) {
    if (o == Orientation::up) return src;
    Image out;
    const int code = o == Orientation::right ? cv::ROTATE_90_CLOCKWISE
                     : o == Orientation::left ? cv::ROTATE_90_COUNTERCLOCKWISE
                                              : cv::ROTATE_180;
    cv::rotate(src.mat(), out.mat(), code);
    return out;
}

}  // namespace

FrameRenderer::FrameRenderer(const tk::EncodableMap& spec, int width, int height, bool overlay)
    : width_(width), height_(height) {
    effects_ = makeEffectPass(spec, width, height);
    if (const tk::EncodableValue* g = spec.find("grade")) trackGrade_ = makeGradePass(*g);
    if (const tk::EncodableValue* segs = spec.find("segments"); segs && segs->isList()) {
        const tk::EncodableList& list = segs->asList();
        for (size_t i = 0; i < list.size(); ++i) {
            const tk::EncodableValue* g = list[i].find("grade");
            if (!g) continue;
            // Keyed by position in the segment list, which base() looks up as seg.index. Segments
            // without a grade get no entry, and plainRegion() relies on that.
            if (auto grade = makeGradePass(*g)) clipGrades_[static_cast<int>(i)] = std::move(grade);
        }
    }
    const tk::EncodableMap& reframe = mapAt(spec, "reframe");
    tracking_ = boolAt(reframe, "tracking", true);
    smoothing_ = numberAt(reframe, "smoothing", 0.7);
    manualOffset_ = numberAt(reframe, "manualOffset", 0);
    if (const tk::EncodableValue* t = spec.find("tracks"); t && t->isMap()) {
        // Collected aside and moved in only when every entry is good: one bad key or list drops
        // all tracks, and subjectX() then falls back to the manual offset.
        std::map<std::string, std::vector<double>> tracks;
        bool ok = true;
        for (const auto& [k, v] : t->asMap()) {
            auto values = v.asListOf<double>();
            if (!k.isString() || !values) {
                ok = false;
                break;
            }
            tracks[k.get<std::string>()] = std::move(*values);
        }
        if (ok) tracks_ = std::move(tracks);
    }
    stepMs_ = numberAt(spec, "trackStepMs", 200);
    // The negated test also replaces NaN, which a plain "<= 0" would let through.
    if (!(stepMs_ > 0)) stepMs_ = 200;  // a step of zero or less would divide by zero
    const tk::EncodableMap& bg = mapAt(spec, "background");
    if (const tk::EncodableValue* k = bg.find("kind"); k && k->isString()) bgKind_ = k->get<std::string>();
    uint32_t color = 0xFF000000u;
    if (const tk::EncodableValue* c = bg.find("color"); c && c->isNumber()) color = c->asUint32();
    // The colour is packed as ARGB and kept in linear light. Its alpha byte is not read, since the
    // background is painted opaque.
    bgR_ = srgbToLinear(((color >> 16) & 255) / 255.f);
    bgG_ = srgbToLinear(((color >> 8) & 255) / 255.f);
    bgB_ = srgbToLinear((color & 255) / 255.f);
    bgBlur_ = numberAt(bg, "blur", 24);
    if (const tk::EncodableValue* p = bg.find("image"); p && p->isString()) bgImage_ = loadPicture(p->get<std::string>());
    jumpCuts_ = boolAt(spec, "jumpCuts", false);
    const tk::EncodableMap& captions = mapAt(spec, "captions");
    lines_ = CaptionLineSpec::parseLines(captions);
    if (boolAt(captions, "enabled", false) && boolAt(captions, "burn", true)) {
        captionsOn_ = true;
        captions_ = makeCaptionPass(mapAt(captions, "style"), width, height);
    }
    if (overlay) overlay_ = makeOverlayPass(width, height);
}

FrameRenderer::~FrameRenderer() = default;

double FrameRenderer::subjectX(const std::string& id, double s, double lo, double hi) const {
    auto it = tracks_.find(id);
    // Maps a manual offset of -1..1 to a fraction 0..1 of the picture width, so the default 0
    // gives the centre, 0.5.
    if (!tracking_ || it == tracks_.end() || it->second.empty()) return (manualOffset_ + 1) * 0.5;
    const std::vector<double>& v = it->second;
    const int64_t n = static_cast<int64_t>(v.size());
    const double step = stepMs_;
    // The samples the segment covers, kept inside the track. With steps of 200 ms, lo = 1 and hi =
    // 3 give indices 5 and 15 if the track is that long. An infinite hi means the last sample.
    int64_t loIdx = std::max<int64_t>(std::min<int64_t>(static_cast<int64_t>(lo * 1000 / step), n - 1), 0);
    int64_t hiIdx = std::isfinite(hi) ? static_cast<int64_t>(hi * 1000 / step) : n - 1;
    hiIdx = std::max(std::min(hiIdx, n - 1), loIdx);
    // The default smoothing 0.7 gives a radius of 8 samples, and 0 still gives 1. The lower bound
    // of 0 keeps the divisor radius + 1 positive.
    const int64_t radius = std::max<int64_t>(static_cast<int64_t>(roundHalfAway(smoothing_ * 10 + 1)), 0);
    // Weighted mean around sample k, with weights falling linearly from the centre: radius 1 gives
    // 0.5, 1, 0.5. Indices beyond the segment are clamped to its first or last sample, so subject
    // positions from outside the segment do not pull the framing.
    auto smoothed = [&](int64_t k) {
        double sum = 0, weights = 0;
        for (int64_t j = -radius; j <= radius; ++j) {
            const int64_t idx = std::clamp(k + j, loIdx, hiIdx);
            const double w = 1.0 - static_cast<double>(std::llabs(j)) / static_cast<double>(radius + 1);
            sum += v[static_cast<size_t>(idx)] * w;
            weights += w;
        }
        return sum / weights;
    };
    // Time in track steps, split into a whole sample and a fraction: s = 1.25 with steps of 200 ms
    // is 6.25, a quarter of the way from sample 6 to sample 7.
    const double p = std::max(s * 1000 / step, 0.0);
    const double b = std::floor(p);
    const double f = p - b;
    const int64_t B = static_cast<int64_t>(b);
    if (f < 0.0001) return smoothed(B);
    const double sb = smoothed(B);
    return sb + f * (smoothed(B + 1) - sb);
}

Image FrameRenderer::blurredBackground(const Image& picture) const {
    const int W = width_, H = height_;
    // The blur setting is relative to a frame 360 pixels wide, so it looks alike at each output
    // size: 24 at width 1080 gives a sigma of 72. An export then divides by 8, capped from 9, and
    // blurs the small picture with sigma 9.
    const double sigma = bgBlur_ * W / 360.0;
    const double w = picture.width(), h = picture.height();
    const double k = std::max(W / w, H / h);
    const double x = (W - k * w) / 2, y = (H - k * h) / 2;
    // Quarter size for the preview; exports shrink only as far as a blur this
    // wide cannot show, so the result matches a full-size blur.
    const int factor = preview_ ? 4 : static_cast<int>(std::clamp(std::floor(sigma / 8.0), 1.0, 8.0));
    // Rounded up so that the enlarged result still reaches the frame's far edges: width 1081 at
    // factor 8 gives 136 columns, which cover 1088.
    const int sw = std::max(1, static_cast<int>(std::ceil(W / double(factor))));
    const int sh = std::max(1, static_cast<int>(std::ceil(H / double(factor))));
    // Read from the inside out: scale to cover the frame, centre, then shrink. One transform does
    // all three, so the picture is resampled once before the blur.
    const Affine m = Affine::scale(1.0 / factor, 1.0 / factor).after(Affine::translation(x, y).after(Affine::scale(k, k)));
    Image small = picture.transformed(m, sw, sh, Image::Edge::clamp);
    if (sigma / factor > 0.01) small = small.blurred(sigma / factor, Image::Edge::clamp);
    if (factor == 1) return small;
    return small.transformed(Affine::scale(factor, factor), W, H, Image::Edge::clamp);
}

Image FrameRenderer::background(const Image& picture) const {
    const int W = width_, H = height_;
    if (bgKind_ == "color") return Image::constant(W, H, bgR_, bgG_, bgB_, 1.f);
    if (bgKind_ == "blur") return blurredBackground(picture);
    if (bgKind_ == "image" && !bgImage_.isNull()) {
        const double w = bgImage_.width(), h = bgImage_.height();
        const double k = std::max(W / w, H / h);
        const Affine m = Affine::translation((W - k * w) / 2, (H - k * h) / 2).after(Affine::scale(k, k));
        // Opaque black lies beneath, so transparent parts of the background image do not leave
        // holes in the frame.
        Image out = Image::constant(W, H, 0, 0, 0, 1);
        out.over(bgImage_.transformed(m, W, H));
        return out;
    }
    // Reached by kinds not handled above, and by "image" when its picture did not load.
    return Image::constant(W, H, 0, 0, 0, 1.f);
}

FrameRenderer::Placement FrameRenderer::place(const SegmentPlacement& seg, double t, double w, double h) const {
    const double W = width_, H = height_;
    const bool fill = bgKind_ == "none";
    const double zoom = jumpCuts_ && seg.index % 2 != 0 ? 1.15 : 1.0;
    // Covering takes the larger ratio, fitting the smaller. A 1920x1080 picture in a 1080x1920
    // frame is scaled by 1.778 to fill it, or by 0.5625 to fit inside it. The jump-cut zoom
    // multiplies either one, on segments with an odd index.
    const double k = (fill ? std::max(W / w, H / h) : std::min(W / w, H / h)) * zoom;
    double x;
    if (fill && k * w > W) {
        // The segment's end in source time is its output duration times its speed, so smoothing
        // stays within the part that is shown.
        const double cx = subjectX(seg.srcId, seg.sourceTime(t), seg.srcStart, seg.srcStart + seg.duration * seg.speed);
        // Puts the subject in the middle of the frame, then limits x to W - k * w..0 so that
        // neither side is uncovered. With W = 1080 and a scaled width of 3413, cx = 0.5 gives
        // about -1167, while cx = 0.1 would give 199 and becomes 0.
        x = std::min(std::max(W - k * w, W / 2.0 - cx * k * w), 0.0);
    } else {
        x = (W - k * w) / 2;
    }
    return {fill, k, x, (H - k * h) / 2};
}

Image FrameRenderer::base(Image source, const SegmentPlacement& seg, double t) const {
    const int W = width_, H = height_;
    // Turned before the crop, because the crop fractions refer to the upright picture.
    Image picture = oriented(std::move(source), seg.orientation);
    if (seg.crop) {
        const Crop& c = *seg.crop;
        const double w = picture.width(), h = picture.height();
        const int x0 = static_cast<int>(std::lround(w * c.l)), y0 = static_cast<int>(std::lround(h * c.b));
        // At least 2 percent of each side and one pixel remain, so margins that add up to 1 or
        // more still leave a picture.
        const int cw = std::max(1, static_cast<int>(std::lround(std::max(1 - c.l - c.r, 0.02) * w)));
        const int ch = std::max(1, static_cast<int>(std::lround(std::max(1 - c.t - c.b, 0.02) * h)));
        picture = picture.cropped(x0, y0, cw, ch);
    }
    // Graded before placement, so a colour or image background keeps its own colours, while a
    // blurred one, made from this picture, takes the grade along.
    if (auto it = clipGrades_.find(seg.index); it != clipGrades_.end()) {
        const double scale = picture.width() / 1080.0;  // read before the picture moves
        picture = it->second->apply(std::move(picture), scale);
    }
    const double w = picture.width(), h = picture.height();
    const auto [fill, k, x, y] = place(seg, t, w, h);
    const Affine m = Affine::translation(x, y).after(Affine::scale(k, k));
    if (fill) {
        // A picture that already is the frame needs no resampling.
        if (k == 1.0 && x == 0.0 && y == 0.0 && picture.width() == W && picture.height() == H) return picture;
        // A filled picture covers the frame; clamping keeps its edge pixels solid.
        return picture.transformed(m, W, H, Image::Edge::clamp);
    }
    Image out = background(picture);
    out.over(picture.transformed(m, W, H));
    return out;
}

std::optional<std::pair<int, int>> FrameRenderer::shrunkSize(const SegmentPlacement& seg, double t, int sw,
                                                           int sh) const {
    if (!preview_ || sw <= 0 || sh <= 0) return std::nullopt;
    const bool turned = seg.orientation == Orientation::left || seg.orientation == Orientation::right;
    // The source size is in stored orientation but place() works on the upright picture, so a
    // quarter turn swaps the sides.
    double w = turned ? sh : sw, h = turned ? sw : sh;
    if (seg.crop) {
        w *= std::max(1 - seg.crop->l - seg.crop->r, 0.02);
        h *= std::max(1 - seg.crop->t - seg.crop->b, 0.02);
    }
    // Every pixel of the picture scales by k; below a tenth off it is not worth a pass.
    const double k = place(seg, t, w, h).k;
    if (!(k < 0.9)) return std::nullopt;
    // Scales the stored, uncropped size, since base() turns and crops the shrunk picture itself. A
    // 3840x2160 source fitted into a 1080x1920 frame has k = 0.28125 and becomes 1080x608.
    return std::make_pair(std::max(2, static_cast<int>(std::lround(sw * k))),
                          std::max(2, static_cast<int>(std::lround(sh * k))));
}

std::optional<size_t> FrameRenderer::activeLine(const SegmentPlacement& seg, double t) const {
    const double v = seg.sourceTime(t);
    for (size_t i = 0; i < lines_.size(); ++i) {
        const CaptionLineSpec& line = lines_[i];
        if (line.src != seg.srcId) continue;
        const double s = line.words.empty() ? 0 : line.words.front().s;
        const double e = line.words.empty() ? 0 : line.words.back().e;
        // A line stays up 0.15 s after its last word: one ending at 2.0 shows until just before
        // 2.15. Where lines overlap, the earlier one in the list wins.
        if (s <= v && v < e + 0.15) return i;
    }
    return std::nullopt;
}

Image FrameRenderer::finish(Image image, const SegmentPlacement& seg, double t) {
    // The order matters: caption and overlays are laid on last, so neither the track grade nor the
    // effects recolour or move them.
    if (trackGrade_) image = trackGrade_->apply(std::move(image), width_ / 1080.0);
    if (effects_) {
        image = effects_->motion(image, t);
        image = effects_->look(image, t);
    }
    if (captions_) {
        if (auto i = activeLine(seg, t)) {
            Image cap = captions_->image(lines_[*i], static_cast<int>(*i), seg.sourceTime(t));
            if (!cap.isNull() && cap.width() == image.width() && cap.height() == image.height()) image.over(cap);
        }
    }
    // Overlays are asked for by whole milliseconds, rounded rather than cut off: t = 0.0667 asks
    // for 67, not 66.
    if (overlay_) image = overlay_->apply(std::move(image), static_cast<int64_t>(roundHalfAway(t * 1000)));
    if (image.width() != width_ || image.height() != height_) image = image.cropped(0, 0, width_, height_);
    return image;
}

std::optional<FrameRenderer::PointwiseLook> FrameRenderer::pointwiseLook(const SegmentPlacement& seg, double t,
                                                                         int sw, int sh) const {
    if (effects_ || seg.orientation != Orientation::up || seg.crop || sw != width_ || sh != height_)
        return std::nullopt;
    if (captions_ && activeLine(seg, t)) return std::nullopt;
    PointwiseLook look;
    // An absent grade leaves the field null and passes; a grade that is present but not pointwise
    // also answers null, and that ends the shortcut.
    if (trackGrade_ && !(look.trackGrade = trackGrade_->pointwise())) return std::nullopt;
    if (auto it = clipGrades_.find(seg.index); it != clipGrades_.end() && !(look.clipGrade = it->second->pointwise()))
        return std::nullopt;
    // Filled or fitted, a picture of the frame's size at scale one covers it
    // exactly: no resampling, and no background shows.
    const Placement p = place(seg, t, sw, sh);
    // Compared exactly, because even a tiny shift or scale would mean resampling.
    if (p.k != 1.0 || p.x != 0.0 || p.y != 0.0) return std::nullopt;
    // The pointers in the look are borrowed from passes this renderer owns, so they must not
    // outlive it.
    look.overlay = overlay_.get();
    return look;
}

std::optional<FrameRenderer::SourceRegion> FrameRenderer::plainRegion(const SegmentPlacement& seg, double t,
                                                                      int sw, int sh) const {
    if (trackGrade_ || effects_ || overlay_ || clipGrades_.count(seg.index)) return std::nullopt;
    if (seg.orientation != Orientation::up || sw <= 0 || sh <= 0) return std::nullopt;
    if (captions_ && activeLine(seg, t)) return std::nullopt;
    // A moving subject needs the exact sub-pixel position of every frame.
    auto track = tracks_.find(seg.srcId);
    if (tracking_ && track != tracks_.end() && track->second.size() > 1) return std::nullopt;
    const double W = width_, H = height_;
    double x0 = 0, y0 = 0, w = sw, h = sh;  // the picture after the crop, y up
    if (seg.crop) {
        const Crop& c = *seg.crop;
        // The same rounding as the crop in base(), so both paths start from the same source
        // pixels.
        x0 = std::lround(sw * c.l);
        y0 = std::lround(sh * c.b);
        w = std::max(1L, std::lround(std::max(1 - c.l - c.r, 0.02) * sw));
        h = std::max(1L, std::lround(std::max(1 - c.t - c.b, 0.02) * sh));
    }
    const auto [fill, k, x, y] = place(seg, t, w, h);
    // The picture must cover the frame, or a background would show.
    if (x > 0.5 || y > 0.5 || x + k * w < W - 0.5 || y + k * h < H - 0.5) return std::nullopt;
    // Undoes the placement to find the source columns under the frame's left and right edges. A
    // 1920x1080 source filling a 1080x1920 frame, centred, has k = 1.778 and x = -1166.7, so the
    // edges fall at 656.25 and 1263.75; rounded to even, that is x = 656 and width 608.
    const double u0 = x0 - x / k, u1 = x0 + (W - x) / k;  // source columns
    const double v0 = y0 - y / k, v1 = y0 + (H - y) / k;  // source rows from the bottom
    auto even = [](double v) { return 2 * static_cast<int>(std::lround(v / 2)); };
    SourceRegion r;
    r.x = std::clamp(even(u0), 0, sw);
    r.width = std::clamp(even(u1) - r.x, 2, sw - r.x);
    // Rows flip here, from counting up to counting down: the frame's top edge, v1, gives the
    // region's first row.
    r.y = std::clamp(even(sh - v1), 0, sh);
    r.height = std::clamp(even(sh - v0) - r.y, 2, sh - r.y);
    if (r.width < 2 || r.height < 2) return std::nullopt;
    return r;
}

}  // namespace kalvio
