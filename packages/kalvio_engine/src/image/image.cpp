/*
 * Converts pictures between 8-bit or decoded frames and premultiplied linear-light floats, and
 * moves, filters and blends them in that form. Frames enter through fromBgra() or fromFrame() and
 * leave through toBgra() or toFrame(); the operations between return new pictures, except over(),
 * which writes into its own. The sRGB curve is not linear, so it is applied to colour without its
 * alpha: divide first, multiply again afterwards. Lookup tables are built on first use and then
 * only read, which lets the row loops of parallel_for_ share them.
 */
#include "image/image.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include <opencv2/imgproc.hpp>
#include <vector>

#include "image/buffer_pool.h"
#include "media/engine_error.h"
#include "media/frame_converter.h"

namespace kalvio {

// A straight line near black and a power curve above it; encoded 0.5 becomes about 0.214. Neither
// this function nor its inverse clamps, so callers whose values can leave 0..1 limit them first.
float srgbToLinear(float v) {
    return v <= 0.04045f ? v / 12.92f : std::pow((v + 0.055f) / 1.055f, 2.4f);
}

float linearToSrgb(float v) {
    return v <= 0.0031308f ? v * 12.92f : 1.055f * std::pow(v, 1.f / 2.4f) - 0.055f;
}

namespace {

// sRGB levels of 8-bit pixels, and 8-bit levels of linear values indexed by
// round(c * encodeSize): fine enough to be the exact rounding near black.
struct Tables {
    float decode[256];
    static constexpr int encodeSize = 65536;
    // One entry more than encodeSize, so that linear 1.0 has an index of its own, 65536.
    uint8_t encode[encodeSize + 1];
    Tables() {
        for (int i = 0; i < 256; ++i) decode[i] = srgbToLinear(i / 255.f);
        for (int i = 0; i <= encodeSize; ++i) {
            encode[i] = static_cast<uint8_t>(std::lround(linearToSrgb(float(i) / encodeSize) * 255.f));
        }
    }
};

// Built by the first call; the language makes other threads that arrive meanwhile wait until it is
// complete.
const Tables& tables() {
    static const Tables t;
    return t;
}

// Adding 0.5 before the cast picks the nearest entry: linear 0.5 gives index 32768 and level 188.
inline uint8_t encode8(float linear) {
    const float c = std::clamp(linear, 0.f, 1.f);
    return tables().encode[static_cast<int>(c * Tables::encodeSize + 0.5f)];
}

// The constant border is used with the value zero, which in premultiplied form is full
// transparency.
int borderOf(Image::Edge e) { return e == Image::Edge::clamp ? cv::BORDER_REPLICATE : cv::BORDER_CONSTANT; }

// Frame coordinates (y up, continuous) to OpenCV pixel indices (y down,
// centres on integers) for a picture of height h.
cv::Matx33d toPixels(int h) { return {1, 0, -0.5, 0, -1, h - 0.5, 0, 0, 1}; }
// The y part is the same in both directions: with h = 100, row 0 has its centre at y = 99.5, and y
// = 99.5 leads back to row 0. Dropping the half-pixel terms would shift pictures whenever a map
// scales or rotates them.
cv::Matx33d fromPixels(int h) { return {1, 0, 0.5, 0, -1, h - 0.5, 0, 0, 1}; }

}  // namespace

Affine Affine::rotation(double r) {
    const double c = std::cos(r), s = std::sin(r);
    return {c, s, -s, c, 0, 0};
}

// The matrix product of this map and `f`; the translation of `f` also passes through this map's
// linear part. A scale by 2 after a move by (10, 0) has tx = 20, while the move after the scale
// has tx = 10.
Affine Affine::after(const Affine& f) const {
    return {a * f.a + c * f.b, b * f.a + d * f.b, a * f.c + c * f.d, b * f.c + d * f.d,
            a * f.tx + c * f.ty + tx, b * f.tx + d * f.ty + ty};
}

Affine Affine::inverted() const {
    const double det = a * d - b * c;
    // A map that flattens the plane has no inverse. The all-zero map returned for it sends every
    // point to the origin and avoids a division by a value near zero.
    if (std::abs(det) < 1e-12) return {0, 0, 0, 0, 0, 0};
    const double ia = d / det, ib = -b / det, ic = -c / det, id = a / det;
    // The translation is undone through the inverted linear part: a scale by 2 with tx = 10
    // inverts to a scale by 0.5 with tx = -5.
    return {ia, ib, ic, id, -(ia * tx + ic * ty), -(ib * tx + id * ty)};
}

// Negative sides count as zero and give an empty picture. The zero fill matters to cropped(),
// which leaves uncovered pixels as they are.
Image::Image(int width, int height) : mat_(std::max(height, 0), std::max(width, 0), CV_32FC4, cv::Scalar::all(0)) {}

// The colour arrives in linear light without alpha applied; no curve is used here, only the
// premultiplication.
Image Image::constant(int width, int height, float r, float g, float b, float a) {
    Image img;
    img.mat_ = cv::Mat(height, width, CV_32FC4, cv::Scalar(r * a, g * a, b * a, a));
    return img;
}

Image Image::fromBgra(const BgraFrame& frame) {
    Image img(frame.width, frame.height);
    const Tables& t = tables();
    cv::parallel_for_(cv::Range(0, frame.height), [&](const cv::Range& rows) {
        for (int y = rows.start; y < rows.end; ++y) {
            const uint8_t* src = frame.row(y);
            float* dst = img.mat_.ptr<float>(y);
            for (int x = 0; x < frame.width; ++x, src += 4, dst += 4) {
                const uint8_t a8 = src[3];
                // Opaque pixels need only the table and transparent ones nothing at all, so the
                // costly power function is left to partly covered pixels.
                if (a8 == 255) {
                    dst[0] = t.decode[src[2]];
                    dst[1] = t.decode[src[1]];
                    dst[2] = t.decode[src[0]];
                    dst[3] = 1.f;
                } else if (a8 == 0) {
                    dst[0] = dst[1] = dst[2] = dst[3] = 0.f;
                } else {
                    // Premultiplied in encoded space: undo, decode, premultiply in linear.
                    const float a = a8 / 255.f;
                    // The limit of 1 catches colour levels above their alpha. Level 64 at alpha
                    // 128 is encoded 0.5, linear 0.214, and is stored as about 0.107.
                    auto lin = [&](uint8_t c) {
                        return srgbToLinear(std::min(1.f, c / 255.f / a)) * a;
                    };
                    dst[0] = lin(src[2]);
                    dst[1] = lin(src[1]);
                    dst[2] = lin(src[0]);
                    dst[3] = a;
                }
            }
        }
    });
    return img;
}

void Image::toBgra(BgraFrame& into) const {
    // The loops below run over this picture's size, so a smaller frame would be written past its
    // end.
    if (into.width != width() || into.height != height()) throw std::invalid_argument("frame size");
    cv::parallel_for_(cv::Range(0, height()), [&](const cv::Range& rows) {
        for (int y = rows.start; y < rows.end; ++y) {
            const float* src = mat_.ptr<float>(y);
            uint8_t* dst = into.row(y);
            for (int x = 0; x < width(); ++x, src += 4, dst += 4) {
                const float a = std::clamp(src[3], 0.f, 1.f);
                if (a >= 1.f) {
                    dst[2] = encode8(src[0]);
                    dst[1] = encode8(src[1]);
                    dst[0] = encode8(src[2]);
                    dst[3] = 255;
                } else if (a <= 0.f) {
                    dst[0] = dst[1] = dst[2] = dst[3] = 0;
                } else {
                    const uint8_t a8 = static_cast<uint8_t>(std::lround(a * 255.f));
                    auto enc = [&](float c) {
                        // Premultiplies in encoded space, the reverse of fromBgra(). The cap at a8
                        // keeps colour from exceeding alpha if rounding lands just above it; an
                        // alpha below half a level therefore turns colour to 0 as well.
                        const float v = linearToSrgb(std::clamp(c / a, 0.f, 1.f)) * a;
                        return static_cast<uint8_t>(std::min<long>(a8, std::lround(v * 255.f)));
                    };
                    dst[2] = enc(src[0]);
                    dst[1] = enc(src[1]);
                    dst[0] = enc(src[2]);
                    dst[3] = a8;
                }
            }
        }
    });
}

BgraFrame Image::toBgra(FramePool& pool) const {
    // Asked for at this picture's own size, as the overload that fills it requires.
    BgraFrame f = pool.acquire(width(), height());
    toBgra(f);
    return f;
}

namespace {

// Pictures of a stream come and go at one size: keep their buffers.
const bool poolInstalled = (BufferPool::install(), true);

// One entry for each 16-bit level, so lookups need no interpolation.
const std::vector<float>& decode16() {
    static const std::vector<float> table = [] {
        std::vector<float> t(65536);
        for (int i = 0; i < 65536; ++i) t[i] = srgbToLinear(i / 65535.f);
        return t;
    }();
    return table;
}

// Linear light to sRGB-encoded 16-bit levels: 65536 steps over 0..1 with
// linear interpolation between them, within a hundredth of a level of the
// exact curve.
struct Encode16 {
    static constexpr int steps = 65536;
    std::vector<float> t;
    // Two entries beyond `steps`: input 1.0 gives i = 65536, and the interpolation then still
    // reads t[i + 1].
    Encode16() : t(steps + 2) {
        for (int i = 0; i <= steps; ++i) t[i] = linearToSrgb(float(i) / steps) * 65535.f;
        t[steps + 1] = t[steps];
    }
    // `c` is clamped to 0..1 here.
    float operator()(float c) const {
        // The comparisons are ordered so that NaN fails the first one and becomes 0; a NaN
        // reaching the cast to int would be undefined.
        const float v = (c > 0.f ? (c < 1.f ? c : 1.f) : 0.f) * steps;
        const int i = static_cast<int>(v);
        return t[i] + (t[i + 1] - t[i]) * (v - static_cast<float>(i));
    }
};

const Encode16& encode16() {
    static const Encode16 e;
    return e;
}

// The deepest component decides, as depths can differ within a format: RGB565 gives 6 and takes
// the 8-bit route, 10-bit YUV gives 10 and takes the 16-bit one.
int depthOf(const AVPixFmtDescriptor* d) {
    int depth = 0;
    for (int i = 0; i < d->nb_components; ++i) depth = std::max(depth, d->comp[i].depth);
    return depth;
}

}  // namespace

Image Image::fromFrame(const AVFrame* frame) { return fromFrame(frame, frame->width, frame->height); }

// The converter scales and changes to packed RGB in one step; the levels are then decoded by table
// and multiplied by alpha. Formats without an alpha component are treated as opaque, whatever the
// converter leaves in the fourth channel.
Image Image::fromFrame(const AVFrame* frame, int w, int h) {
    (void)poolInstalled;
    if (w <= 0 || h <= 0) throw MediaError("Empty frame size");
    const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(frame->format));
    if (!desc) throw MediaError("Unknown pixel format");
    const bool alpha = desc->flags & AV_PIX_FMT_FLAG_ALPHA;
    Image img;
    img.mat_.create(h, w, CV_32FC4);  // every pixel is written below
    // One converter and one buffer per calling thread: concurrent calls do not share them, and
    // repeated calls reuse their memory.
    thread_local FrameConverter converter;
    if (depthOf(desc) <= 8) {
        // Eight bits hold all an 8-bit source has: the 8-bit conversion is
        // exact enough and several times faster than the 16-bit one.
        thread_local std::vector<uint8_t> bgra;
        // The scaler's SIMD loops write whole blocks of pixels: aligned rows
        // and a spare row keep them inside the buffer.
        const int rowBytes = (w * 4 + 63) & ~63;
        // The extra 64 bytes leave room to move the start forward to an aligned address. A width
        // of 100 needs 400 bytes per row, which the line above rounds up to 448.
        bgra.resize(static_cast<size_t>(rowBytes) * (h + 1) + 64);
        // An address 16 past a multiple of 64 moves up by 48, and the outer remainder turns a move
        // of 64 into 0. The row loop must use this pointer: `bgra` named inside it would mean the
        // worker thread's own vector.
        uint8_t* const pixels = bgra.data() + ((64 - reinterpret_cast<uintptr_t>(bgra.data()) % 64) % 64);
        uint8_t* dst[4] = {pixels, nullptr, nullptr, nullptr};
        const int stride[4] = {rowBytes, 0, 0, 0};
        converter.convert(frame, w, h, AV_PIX_FMT_BGRA, dst, stride, true);
        const Tables& t = tables();
        cv::parallel_for_(cv::Range(0, h), [&](const cv::Range& rows) {
            for (int y = rows.start; y < rows.end; ++y) {
                const uint8_t* s = pixels + static_cast<size_t>(y) * rowBytes;
                float* d = img.mat_.ptr<float>(y);
                for (int x = 0; x < w; ++x, s += 4, d += 4) {
                    // Decoded pictures are straight (not premultiplied).
                    const float a = alpha ? s[3] * (1.f / 255.f) : 1.f;
                    d[0] = t.decode[s[2]] * a;
                    d[1] = t.decode[s[1]] * a;
                    d[2] = t.decode[s[0]] * a;
                    d[3] = a;
                }
            }
        });
        return img;
    }
    // Deeper sources go through 16 bits per component to keep their precision.
    thread_local std::vector<uint16_t> rgba;
    // The cast comes first so that the whole product is computed in size_t instead of int.
    rgba.resize(static_cast<size_t>(w) * h * 4);
    const uint16_t* const pixels = rgba.data();
    uint8_t* dst[4] = {reinterpret_cast<uint8_t*>(rgba.data()), nullptr, nullptr, nullptr};
    const int stride[4] = {w * 8, 0, 0, 0};
    converter.convert(frame, w, h, AV_PIX_FMT_RGBA64, dst, stride, true);
    const std::vector<float>& t = decode16();
    cv::parallel_for_(cv::Range(0, h), [&](const cv::Range& rows) {
        for (int y = rows.start; y < rows.end; ++y) {
            const uint16_t* s = pixels + static_cast<size_t>(y) * w * 4;
            float* d = img.mat_.ptr<float>(y);
            for (int x = 0; x < w; ++x, s += 4, d += 4) {
                const float a = alpha ? s[3] / 65535.f : 1.f;
                d[0] = t[s[0]] * a;
                d[1] = t[s[1]] * a;
                d[2] = t[s[2]] * a;
                d[3] = a;
            }
        }
    });
    return img;
}

// Packed 8-bit RGBA or BGRA and YUV420P of this picture's size are written directly; other formats
// and sizes go through 16-bit RGBA and the converter. Every route divides colour by alpha first.
// YUV420P has no alpha to store, so a half-covered pixel is written at its full colour and a fully
// transparent one as black.
void Image::toFrame(AVFrame* frame) const {
    const int w = width(), h = height();
    const auto format = static_cast<AVPixelFormat>(frame->format);
    if ((format == AV_PIX_FMT_BGRA || format == AV_PIX_FMT_RGBA) && frame->width == w && frame->height == h) {
        // The preview's texture format: written directly, straight alpha.
        const uint8_t* enc = tables().encode;
        constexpr float steps = Tables::encodeSize;
        // Green and alpha are at bytes 1 and 3 in both formats; red and blue trade places between
        // 0 and 2.
        const int r = format == AV_PIX_FMT_BGRA ? 2 : 0, b = 2 - r;
        cv::parallel_for_(cv::Range(0, h), [&](const cv::Range& rows) {
            for (int y = rows.start; y < rows.end; ++y) {
                const float* s = mat_.ptr<float>(y);
                uint8_t* d = frame->data[0] + static_cast<ptrdiff_t>(y) * frame->linesize[0];
                for (int x = 0; x < w; ++x, s += 4, d += 4) {
                    const float a = s[3] > 0.f ? (s[3] < 1.f ? s[3] : 1.f) : 0.f;
                    // Removes alpha and scales to a table index in one factor. Colour 0.25 at
                    // alpha 0.5 gives 0.25 * 131072 + 0.5, index 32768, level 188. Zero alpha
                    // gives factor 0 and so black.
                    const float inv = a > 0.f ? steps / a : 0.f;
                    auto level = [&](float c) {
                        const float v = c * inv + 0.5f;
                        return enc[static_cast<int>(v > 0.f ? (v < steps ? v : steps) : 0.f)];
                    };
                    d[r] = level(s[0]);
                    d[1] = level(s[1]);
                    d[b] = level(s[2]);
                    d[3] = static_cast<uint8_t>(a * 255.f + 0.5f);
                }
            }
        });
        return;
    }
    const Encode16& enc = encode16();
    if (format == AV_PIX_FMT_YUV420P && frame->width == w && frame->height == h) {
        // The usual encoder format, written directly from the linear picture
        // (BT.709, limited range), each chroma sample the mean of its 2 x 2
        // pixels; rows in parallel, no 16-bit detour through the scaler.
        const int cw = (w + 1) / 2, ch = (h + 1) / 2;
        // Work is divided by chroma row, and each one owns its two luma rows, so no two tasks
        // write the same row.
        cv::parallel_for_(cv::Range(0, ch), [&](const cv::Range& rows) {
            std::vector<float> enc3(static_cast<size_t>(w) * 6);  // encoded R, G, B of two rows
            for (int cy = rows.start; cy < rows.end; ++cy) {
                // Only 1 for the last chroma row of a picture with odd height.
                const int rowsHere = std::min(2, h - 2 * cy);
                for (int k = 0; k < rowsHere; ++k) {
                    const int y = 2 * cy + k;
                    const float* src = mat_.ptr<float>(y);
                    float* e = enc3.data() + static_cast<size_t>(k) * w * 3;
                    uint8_t* Y = frame->data[0] + static_cast<ptrdiff_t>(y) * frame->linesize[0];
                    for (int x = 0; x < w; ++x, src += 4, e += 3) {
                        const float a = src[3] > 0.f ? (src[3] < 1.f ? src[3] : 1.f) : 0.f;
                        const float inv = a > 0.f ? 1.f / a : 0.f;
                        e[0] = enc(src[0] * inv) * (1.f / 65535.f);
                        e[1] = enc(src[1] * inv) * (1.f / 65535.f);
                        e[2] = enc(src[2] * inv) * (1.f / 65535.f);
                        const float luma = 0.2126f * e[0] + 0.7152f * e[1] + 0.0722f * e[2];
                        // Black lands on 16 and white on 235; the added 0.5 makes the cast round
                        // to nearest.
                        Y[x] = static_cast<uint8_t>(std::clamp(16.f + 219.f * luma + 0.5f, 0.f, 255.f));
                    }
                }
                uint8_t* U = frame->data[1] + static_cast<ptrdiff_t>(cy) * frame->linesize[1];
                uint8_t* V = frame->data[2] + static_cast<ptrdiff_t>(cy) * frame->linesize[2];
                for (int cx = 0; cx < cw; ++cx) {
                    float r = 0, g = 0, b = 0;
                    int n = 0;
                    for (int k = 0; k < rowsHere; ++k)
                        for (int x = 2 * cx; x < std::min(w, 2 * cx + 2); ++x, ++n) {
                            const float* e = enc3.data() + (static_cast<size_t>(k) * w + x) * 3;
                            r += e[0], g += e[1], b += e[2];
                        }
                    // n is 4 inside the picture, 2 along an odd edge and 1 in the corner where
                    // both sides are odd. The mean is taken of encoded values, not linear ones.
                    r /= n, g /= n, b /= n;
                    const float luma = 0.2126f * r + 0.7152f * g + 0.0722f * b;
                    // The divisors are 2 * (1 - 0.0722) here and 2 * (1 - 0.2126) for V, which
                    // bring the differences into -0.5..0.5. Pure blue gives 0.9278 / 1.8556 = 0.5
                    // and so level 240; greys give 128.
                    U[cx] = static_cast<uint8_t>(std::clamp(128.f + 224.f * (b - luma) / 1.8556f + 0.5f, 0.f, 255.f));
                    V[cx] = static_cast<uint8_t>(std::clamp(128.f + 224.f * (r - luma) / 1.5748f + 0.5f, 0.f, 255.f));
                }
            }
        });
        return;
    }
    thread_local std::vector<uint16_t> rgba;
    thread_local FrameConverter converter;
    rgba.resize(static_cast<size_t>(w) * h * 4);
    // Worker threads see their own thread_locals: hand them this thread's buffer.
    uint16_t* const pixels = rgba.data();
    cv::parallel_for_(cv::Range(0, h), [&](const cv::Range& rows) {
        for (int y = rows.start; y < rows.end; ++y) {
            const float* s = mat_.ptr<float>(y);
            uint16_t* d = pixels + static_cast<size_t>(y) * w * 4;
            for (int x = 0; x < w; ++x, s += 4, d += 4) {
                const float a = s[3] > 0.f ? (s[3] < 1.f ? s[3] : 1.f) : 0.f;
                const float inv = a > 0.f ? 1.f / a : 0.f;
                d[0] = static_cast<uint16_t>(enc(s[0] * inv) + 0.5f);
                d[1] = static_cast<uint16_t>(enc(s[1] * inv) + 0.5f);
                d[2] = static_cast<uint16_t>(enc(s[2] * inv) + 0.5f);
                d[3] = static_cast<uint16_t>(a * 65535.f + 0.5f);
            }
        }
    });
    av::FramePtr src = av::makeFrame();
    src->format = AV_PIX_FMT_RGBA64;
    src->width = w;
    src->height = h;
    src->data[0] = reinterpret_cast<uint8_t*>(rgba.data());
    src->linesize[0] = w * 8;
    // The levels written above span 0..65535, so the source has to be declared full range.
    src->color_range = AVCOL_RANGE_JPEG;
    const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(format);
    const bool rgbOut = d && (d->flags & AV_PIX_FMT_FLAG_RGB);
    converter.convert(src.get(), frame->width, frame->height, format, frame->data, frame->linesize, rgbOut);
    src->data[0] = nullptr;  // borrowed
}

Image Image::cropped(int x, int y, int w, int h) const {
    Image out(w, h);
    // Rows of the crop, top-down in storage.
    const int top = height() - (y + h);
    const cv::Rect want(x, top, w, h);
    const cv::Rect have = want & cv::Rect(0, 0, width(), height());
    if (have.area() > 0) {
        // Only the overlap is copied, at its offset inside the crop: with x = -20 the picture
        // begins at column 20 and the columns before it stay transparent.
        mat_(have).copyTo(out.mat_(cv::Rect(have.x - want.x, have.y - want.y, have.width, have.height)));
    }
    return out;
}

Image Image::transformed(const Affine& m, int w, int h, Edge edge) const {
    const cv::Matx33d mm(m.a, m.c, m.tx, m.b, m.d, m.ty, 0, 0, 1);
    // Read from right to left: source pixel to frame coordinates, the map, then frame coordinates
    // to destination pixel. The two heights differ on purpose; the identity map from height 100
    // onto height 200 moves row 0 to row 100, keeping the picture at the bottom.
    const cv::Matx33d px = toPixels(h) * mm * fromPixels(height());
    const cv::Matx23d warp(px(0, 0), px(0, 1), px(0, 2), px(1, 0), px(1, 1), px(1, 2));
    Image out;
    // The matrix runs from source to destination; without WARP_INVERSE_MAP OpenCV inverts it
    // itself. Interpolating premultiplied values keeps the colour of transparent pixels from
    // bleeding into edges.
    cv::warpAffine(mat_, out.mat_, warp, cv::Size(w, h), cv::INTER_LINEAR, borderOf(edge), cv::Scalar::all(0));
    return out;
}

Image Image::perspective(const std::array<double, 9>& hm, int w, int h, Edge edge) const {
    const cv::Matx33d mm(hm.data());
    // The divisor of a perspective map depends on the position, so the coordinate changes must
    // enclose the whole map; adjusting its offsets would not be enough.
    const cv::Matx33d px = toPixels(h) * mm * fromPixels(height());
    Image out;
    cv::warpPerspective(mat_, out.mat_, cv::Mat(px), cv::Size(w, h), cv::INTER_LINEAR, borderOf(edge),
                        cv::Scalar::all(0));
    return out;
}

Image Image::blurred(double sigma, Edge edge) const {
    Image out;
    if (sigma <= 0) {
        // A deep copy, because a plain cv::Mat assignment would share pixels and a later over() on
        // the result would change this picture too.
        out.mat_ = mat_.clone();
        return out;
    }
    // The empty size lets OpenCV derive the kernel from sigma, which needs sigma above zero; hence
    // the early return.
    cv::GaussianBlur(mat_, out.mat_, cv::Size(0, 0), sigma, sigma, borderOf(edge));
    return out;
}

Image Image::colorMatrix(const ColorMatrix& m) const {
    Image out(width(), height());
    cv::parallel_for_(cv::Range(0, height()), [&](const cv::Range& rows) {
        for (int y = rows.start; y < rows.end; ++y) {
            const float* s = mat_.ptr<float>(y);
            float* d = out.mat_.ptr<float>(y);
            for (int x = 0; x < width(); ++x, s += 4, d += 4) {
                const float a = s[3];
                // With zero alpha the colour stays black and is not divided, but the matrix still
                // runs: an alpha offset can make such a pixel visible.
                float c[4] = {0, 0, 0, a};
                if (a > 0) {
                    for (int k = 0; k < 3; ++k) c[k] = linearToSrgb(std::clamp(s[k] / a, 0.f, 1.f));
                }
                float r[4];
                for (int row = 0; row < 4; ++row) {
                    const double* mr = &m[row * 5];
                    // Offsets are divided by 255 to match the 0..1 colours: an offset of 51 adds
                    // 0.2.
                    const double v = mr[0] * c[0] + mr[1] * c[1] + mr[2] * c[2] + mr[3] * c[3] + mr[4] / 255.0;
                    r[row] = std::clamp(static_cast<float>(v), 0.f, 1.f);
                }
                // Premultiplied with the new alpha, since the matrix may have changed it.
                for (int k = 0; k < 3; ++k) d[k] = srgbToLinear(r[k]) * r[3];
                d[3] = r[3];
            }
        }
    });
    return out;
}

Image Image::faded(float k) const {
    Image out;
    // Scaling alpha along with colour keeps the pixel premultiplied: (0.4, 0.4, 0.4, 0.8) times
    // 0.5 is (0.2, 0.2, 0.2, 0.4), the same colour at half the opacity.
    out.mat_ = mat_ * k;
    return out;
}

// Copies of an Image share their pixels through cv::Mat, so drawing here also shows in any copy
// made by plain assignment.
void Image::over(const Image& top) {
    if (top.width() != width() || top.height() != height()) throw std::invalid_argument("image size");
    cv::parallel_for_(cv::Range(0, height()), [&](const cv::Range& rows) {
        for (int y = rows.start; y < rows.end; ++y) {
            const float* t = top.mat_.ptr<float>(y);
            float* d = mat_.ptr<float>(y);
            const int n = width() * 4;
            for (int i = 0; i < n; i += 4) {
                // Colour in `top` already carries its alpha, so only the lower picture is
                // weighted. A top alpha of 0.25 keeps 0.75 of what lies below, and over an opaque
                // pixel the result is 0.25 + 0.75 = 1.
                const float k = 1.f - t[i + 3];
                d[i] = t[i] + d[i] * k;
                d[i + 1] = t[i + 1] + d[i + 1] * k;
                d[i + 2] = t[i + 2] + d[i + 2] * k;
                d[i + 3] = t[i + 3] + d[i + 3] * k;
            }
        }
    });
}

}  // namespace kalvio
