// Draws an image with a full colour grade: the grade's colour matrix, then its
// three tone tables. There is no GPU program here: the pass runs on the CPU
// (toolkit/canvas), so the "program" is available at once, while each tone
// table is turned into a 256 x 1 image off the UI thread. Drawing never waits:
// until a table's image is ready, callers use the colour matrix that folds in
// the tables' linear fit, and the repaint hook fires once it arrives.
#pragma once

#include "model/color_grade.h"
#include "toolkit/async/future.h"

#include <QImage>
#include <QRectF>

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>

class QPainter;

namespace tessaro {

// The tone-table pass; stands where a compiled fragment program would.
class LutProgram {
public:
    // uniforms: destination rectangle (4), source rectangle as fractions of
    // the image (4), then the red, green and blue matrix rows (factors of
    // r, g, b and the offset in 0..1 units).
    void draw(QPainter& painter, const std::array<float, 20>& uniforms, const QImage& image,
              const QImage& tableImage) const;
};

// A shader instance: the uniforms and the two images it samples.
struct LutShaderPaint {
    const LutProgram* program = nullptr;
    std::array<float, 20> uniforms{};
    QImage image;       // sampler 0
    QImage tableImage;  // sampler 1

    void paint(QPainter& painter) const;
};

class LutShader {
public:
    static constexpr std::size_t kMaxImages = 16;

    LutShader();
    ~LutShader();
    LutShader(const LutShader&) = delete;
    LutShader& operator=(const LutShader&) = delete;

    // The process-wide instance used by the layer renderer and the exporter.
    static LutShader& instance();

    // Always available: the pass needs nothing loaded.
    const LutProgram* program() const;
    tk::Future<bool> ensureLoaded();

    // The cached tone-table image, or nothing while it is prepared (a
    // preparation is started then).
    std::optional<QImage> image(const GradeLut& tables);
    // Completes at once with a cached image; otherwise joins or starts the
    // one preparation of these tables. Nothing on failure.
    tk::Future<std::optional<QImage>> prepare(const GradeLut& tables);

    // Holds `image` as the table image of `tables`, as a finished preparation
    // would (a private instance seeded from the shared one).
    void keep(const GradeLut& tables, QImage image);
    // From now on tables that are not cached are never prepared: the shader of a painting
    // thread, filled before it starts (a preparation completes on the UI thread).
    void seal();

    static LutShaderPaint shader(const LutProgram& program, const QRectF& destination, const QImage& image,
                                 const QImage& tableImage, const ColorMatrix& matrix, const QRectF& source);

    // Called on the UI thread each time a table image becomes ready, so the
    // layer images that fell back to the matrix repaint.
    void setOnImageReady(std::function<void()> fn);

    // Keys of the cached images, oldest first.
    std::vector<std::string> cachedKeys() const;
    // Tone-table images built so far (each preparation builds one).
    int preparationsStarted() const;

    // 256 x 1, pixel i = (r[i], g[i], b[i], 255).
    static QImage tableImage(const GradeLut& tables);

private:
    struct State;
    std::shared_ptr<State> state_;
};

// Draws `source` (fractions of `image`) of an image into `destination` with
// `matrix` and then `lut`. Takes the tone-table pass when the table image is
// ready, else the matrix with the tables' linear fit folded in. Returns true
// when the tone-table pass was used.
bool drawGradedImage(QPainter& painter, const QRectF& destination, const QImage& image, const QRectF& source,
                     const ColorMatrix& matrix, const GradeLutPtr& lut, LutShader& shader = LutShader::instance());

}  // namespace tessaro
