/*
 * Draws images through a colour matrix and 256-entry tone tables, working on pixel copies, and
 * caches the table images by key. drawGradedImage asks the cache first; on a miss a background job
 * is started and that draw uses a matrix made from the tables instead. When the job ends, the
 * image is stored and onImageReady runs, so the owner can repaint with the real tables. The cache
 * lives in a shared State that jobs hold only weakly.
 */
#include "features/effects/render/lut_shader.h"

#include "toolkit/canvas/color_ops.h"

#include <QCoreApplication>
#include <QPainter>
#include <QtConcurrent/QtConcurrent>

#include <algorithm>
#include <list>
#include <unordered_map>

namespace tessaro {

namespace {

QRect sourcePixels(const QImage& image, const QRectF& fraction) {
    const QRectF r(fraction.x() * image.width(), fraction.y() * image.height(), fraction.width() * image.width(),
                   fraction.height() * image.height());
    // Rounds outwards to whole pixels: 0.25 to 0.75 of a width of 101 is 25.25 to 75.75 and takes
    // columns 25 to 75. The intersection matters because QImage::copy pads areas outside the image
    // with blank pixels.
    return r.toAlignedRect().intersected(image.rect());
}

}  // namespace

// Reads the 20 uniforms in the order shader() packs them: 0 to 3 destination, 4 to 7 source as
// fractions of the image, 8 to 19 three matrix rows of four. Both places must change together.
void LutProgram::draw(QPainter& painter, const std::array<float, 20>& u, const QImage& image,
                      const QImage& tableImage) const {
    const QRect src = sourcePixels(image, QRectF(u[4], u[5], u[6], u[7]));
    if (src.isEmpty()) return;
    QImage pixels = image.copy(src);
    std::array<float, 12> rows;
    std::copy(u.begin() + 8, u.end(), rows.begin());
    tk::applyToneTables(pixels, rows, tableImage);
    painter.drawImage(QRectF(u[0], u[1], u[2], u[3]), pixels);
}

void LutShaderPaint::paint(QPainter& painter) const {
    if (program) program->draw(painter, uniforms, image, tableImage);
}

struct LutShader::State {
    LutProgram program;
    // Insertion order is eviction order; a hit does not refresh an entry.
    std::list<std::pair<std::string, QImage>> images;
    // Running jobs by key, so repeated requests for the same tables share one future.
    std::unordered_map<std::string, tk::Future<std::optional<QImage>>> pending;
    std::function<void()> onImageReady;
    int preparations = 0;
    // Stops image() from starting jobs on a miss; prepare() and keep() still add entries when
    // called directly.
    bool sealed = false;

    const QImage* find(const std::string& key) const {
        for (const auto& [k, img] : images) {
            if (k == key) return &img;
        }
        return nullptr;
    }
};

LutShader::LutShader() : state_(std::make_shared<State>()) {}
LutShader::~LutShader() = default;

LutShader& LutShader::instance() {
    static LutShader shader;
    return shader;
}

const LutProgram* LutShader::program() const { return &state_->program; }

tk::Future<bool> LutShader::ensureLoaded() {
    tk::Completer<bool> done;
    // The program is a plain member of State with nothing to load, so the future is complete from
    // the start.
    done.complete(true);
    return done.future();
}

std::optional<QImage> LutShader::image(const GradeLut& tables) {
    if (const QImage* img = state_->find(tables.key())) return *img;
    if (state_->sealed) return std::nullopt;
    // The answer is empty even if prepare() finishes at once, as it does without an application
    // object; the next call finds the image.
    prepare(tables);
    return std::nullopt;
}

QImage LutShader::tableImage(const GradeLut& tables) {
    // One row in which column i holds the three outputs for input value i.
    QImage img(256, 1, QImage::Format_RGBA8888);
    if (img.isNull()) return img;
    uchar* px = img.scanLine(0);
    for (int i = 0; i < 256; ++i) {
        px[4 * i] = tables.r[i];
        px[4 * i + 1] = tables.g[i];
        px[4 * i + 2] = tables.b[i];
        px[4 * i + 3] = 255;
    }
    return img;
}

tk::Future<std::optional<QImage>> LutShader::prepare(const GradeLut& tables) {
    const std::string key = tables.key();
    if (const QImage* img = state_->find(key)) {
        tk::Completer<std::optional<QImage>> done;
        done.complete(*img);
        return done.future();
    }
    if (auto it = state_->pending.find(key); it != state_->pending.end()) return it->second;

    tk::Completer<std::optional<QImage>> completer;
    // Registered before the job starts: without an application, finish runs inside this call and
    // erases the key, so a later insert would leave it pending for good.
    state_->pending.emplace(key, completer.future());
    ++state_->preparations;
    // A job must not keep the cache alive. If State is gone by the end, the future still
    // completes, with nothing.
    std::weak_ptr<State> weak = state_;
    auto finish = [weak, key, completer](QImage img) mutable {
        const auto state = weak.lock();
        if (!state) {
            completer.complete(std::nullopt);
            return;
        }
        // Erased before the null check, so a failed build can be tried again.
        state->pending.erase(key);
        if (img.isNull()) {
            completer.complete(std::nullopt);
            return;
        }
        if (state->images.size() >= kMaxImages) state->images.pop_front();
        // Stored before the callback, so a repaint triggered there already finds it.
        state->images.emplace_back(key, img);
        if (state->onImageReady) state->onImageReady();
        completer.complete(std::move(img));
    };
    if (QCoreApplication* app = QCoreApplication::instance()) {
        // The worker gets its own copy of the tables, and finish is brought back to the
        // application's thread. State has no lock, so other calls belong on that thread too.
        QtConcurrent::run([tables] { return tableImage(tables); }).then(app, std::move(finish));
    } else {
        // No event loop to come back to: build it here.
        finish(tableImage(tables));
    }
    return completer.future();
}

void LutShader::seal() { state_->sealed = true; }

// Adds a ready-made image without a job and without calling onImageReady. A null image or a known
// key leaves the cache as it is.
void LutShader::keep(const GradeLut& tables, QImage image) {
    const std::string key = tables.key();
    if (image.isNull() || state_->find(key)) return;
    if (state_->images.size() >= kMaxImages) state_->images.pop_front();
    state_->images.emplace_back(key, std::move(image));
}

LutShaderPaint LutShader::shader(const LutProgram& program, const QRectF& destination, const QImage& image,
                                 const QImage& tableImage, const ColorMatrix& m, const QRectF& source) {
    LutShaderPaint p;
    // Only a pointer is kept, so the program must outlive the returned paint.
    p.program = &program;
    p.image = image;
    p.tableImage = tableImage;
    auto& u = p.uniforms;
    const auto f = [](double v) { return static_cast<float>(v); };
    // The matrix has rows of five. The alpha column (3, 8, 13) and the alpha row are left out, and
    // offsets go from the 0 to 255 scale to 0 to 1, so 51 becomes 0.2.
    u = {f(destination.x()), f(destination.y()), f(destination.width()), f(destination.height()),
         f(source.x()),      f(source.y()),      f(source.width()),      f(source.height()),
         f(m[0]),  f(m[1]),  f(m[2]),  f(m[4] / 255),
         f(m[5]),  f(m[6]),  f(m[7]),  f(m[9] / 255),
         f(m[10]), f(m[11]), f(m[12]), f(m[14] / 255)};
    return p;
}

void LutShader::setOnImageReady(std::function<void()> fn) { state_->onImageReady = std::move(fn); }

std::vector<std::string> LutShader::cachedKeys() const {
    std::vector<std::string> keys;
    for (const auto& e : state_->images) keys.push_back(e.first);
    return keys;
}

int LutShader::preparationsStarted() const { return state_->preparations; }

// Returns true only when the tone tables were applied. False covers a table image not ready yet,
// no tables at all and an empty source area, where nothing is drawn.
bool drawGradedImage(QPainter& painter, const QRectF& destination, const QImage& image, const QRectF& source,
                     const ColorMatrix& matrix, const GradeLutPtr& lut, LutShader& shader) {
    if (lut) {
        const LutProgram* program = shader.program();
        if (const auto table = shader.image(*lut); program && table) {
            LutShader::shader(*program, destination, image, *table, matrix, source).paint(painter);
            return true;
        }
    }
    const QRect src = sourcePixels(image, source);
    if (src.isEmpty()) return false;
    QImage pixels = image.copy(src);
    tk::applyColorMatrix(pixels, lut ? _mul(lut->toMatrix(), matrix) : matrix);
    painter.drawImage(destination, pixels);
    return false;
}

}  // namespace tessaro
