/*
 * Calculations and small state behind the sound list: the text and peak shapes of a row, the
 * catalogue filter, row rectangles with their hit test, and a gate for adds. Button, text and hit
 * areas all derive from row(), so a change of the row constants moves them together. Only the gate
 * is asynchronous: add() sets the busy mark, and run() awaits the ensure function, reports the
 * result and clears the mark.
 */
#include "features/sfx/application/sound_panel_model.h"

#include "core/app_log.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace tessaro {

std::string mmss(std::int64_t ms) {
    // Rounding comes before the split into minutes, so 59500 ms becomes 60 s and reads "1:00", not
    // "0:60".
    const long long s = std::llround(double(ms) / 1000.0);
    char buf[32];
    if (s < 60) {
        std::snprintf(buf, sizeof buf, "0:%02lld", std::max(0LL, s));
    } else {
        std::snprintf(buf, sizeof buf, "%lld:%02lld", s / 60, s % 60);
    }
    return buf;
}

std::vector<QLineF> peakLines(const std::vector<double>& peaks, QSizeF box) {
    std::vector<QLineF> out;
    const auto n = peaks.size();
    if (n == 0) return out;
    out.reserve(n);
    const double w = box.width(), h = box.height();
    for (std::size_t i = 0; i < n; ++i) {
        // NaN compares false with both bounds, so clamp alone would let it through. An infinite
        // peak also counts as silence, not as 1.
        const double peak = std::isfinite(peaks[i]) ? std::clamp(peaks[i], 0.0, 1.0) : 0.0;
        const double x = (double(i) + 0.5) * w / double(n);
        const double half = (peak * 0.85 + 0.15) * h / 2;
        out.emplace_back(x, h / 2 - half, x, h / 2 + half);
    }
    return out;
}

// ---- browse state ----

void SoundBrowseState::setType(std::string t) {
    type = std::move(t);
    category.reset();
}

std::vector<LibCategory> SoundBrowseState::categoriesShown(const SoundCatalog& catalog) const {
    std::vector<LibCategory> out;
    for (const auto& c : catalog.categories) {
        if (c.type == type && c.count > 0) out.push_back(c);
    }
    return out;
}

std::vector<LibSoundPtr> SoundBrowseState::rows(const SoundCatalog& catalog) const {
    if (category) return catalog.filter(query, type, std::string_view(*category));
    return catalog.filter(query, type);
}

SoundBrowseState::Empty SoundBrowseState::emptyKind(const SoundCatalog& catalog) const {
    return catalog.offline && type == "music" ? Empty::offline : Empty::noMatch;
}

// ---- geometry ----

double SoundRowGeometry::contentHeight(int count) const {
    // The last row has no gap below it: three rows take 3 * 62 - 6 = 180.
    return count <= 0 ? 0 : count * stride() - kGap;
}

QRectF SoundRowGeometry::row(int i) const { return {0, i * stride(), width, kRowH}; }

QRectF SoundRowGeometry::play(int i) const {
    const QRectF r = row(i);
    return {r.left() + kPad, r.center().y() - kButton / 2, kButton, kButton};
}

QRectF SoundRowGeometry::add(int i) const {
    const QRectF r = row(i);
    return {r.right() - kPad - kButton, r.center().y() - kButton / 2, kButton, kButton};
}

QRectF SoundRowGeometry::text(int i) const {
    const QRectF p = play(i), a = add(i), r = row(i);
    // At width 300 the text runs from x 56 to 244. In a very narrow list the max lets it shrink to
    // zero width instead of turning negative.
    return QRectF(QPointF(p.right() + 10, r.top() + 8), QPointF(std::max(p.right() + 10, a.left() - 10), r.bottom() - 8));
}

SoundRowGeometry::Hit SoundRowGeometry::hit(QPointF c, int count) const {
    if (c.y() < 0 || c.x() < 0 || c.x() >= width || count <= 0) return {};
    const int i = int(c.y() / stride());
    // The stride includes the gap, so y = 58 gives index 0 but lies below that row's 56 pixels and
    // hits nothing.
    if (i >= count || !row(i).contains(c)) return {};
    auto inCircle = [&c](const QRectF& r) {
        const QPointF d = c - r.center();
        return d.x() * d.x() + d.y() * d.y() <= (r.width() / 2) * (r.width() / 2);
    };
    if (inCircle(play(i))) return {i, Part::play};
    if (inCircle(add(i))) return {i, Part::add};
    return {i, Part::row};
}

std::pair<int, int> SoundRowGeometry::visible(double top, double height, int count) const {
    if (count <= 0 || height <= 0) return {0, 0};
    const int first = std::clamp(int(std::floor(std::max(0.0, top) / stride())), 0, count);
    // For top 70, height 100 and ten rows, first is 1 and last is ceil(170 / 62) = 3. Clamping to
    // first keeps the range from being inverted when scrolled past either end.
    const int last = std::clamp(int(std::ceil((top + height) / stride())), first, count);
    return {first, last};
}

// ---- adds ----

SoundAddGate::SoundAddGate(Ensure ensure, std::function<void(const LibSound&, const std::string&)> onAdded,
                           std::function<void(const std::string&)> onFailed)
    : ensure_(std::move(ensure)), onAdded_(std::move(onAdded)), onFailed_(std::move(onFailed)) {}

SoundAddGate::~SoundAddGate() { *alive_ = false; }

bool SoundAddGate::add(LibSoundPtr sound) {
    if (adding_ || !sound) return false;
    // Set before any callback or download runs, so an add() made from inside onChanged is already
    // refused.
    adding_ = sound->id;
    if (onChanged) onChanged();
    unawaited(run(std::move(sound)));
    return true;
}

QCoro::Task<> SoundAddGate::run(LibSoundPtr sound) {
    const auto alive = alive_;
    std::optional<std::string> ref;
    std::string error;
    try {
        auto ensuring = ensure_(sound);
        ref = co_await std::move(ensuring);
    } catch (...) {
        error = AppLog::describe(std::current_exception());
    }
    // The gate may be destroyed during the await. The local copy of the flag outlives it and must
    // be read before any member.
    if (!*alive) co_return;
    if (ref) {
        if (onAdded_) onAdded_(*sound, *ref);
    } else {
        AppLog::write("sound library: add failed (" + error + ")");
        if (onFailed_) onFailed_(error);
    }
    // The callbacks above may destroy the gate too, so the flag is read again. The busy mark stays
    // set during them, so an add() from a callback is refused.
    if (!*alive) co_return;
    adding_.reset();
    if (onChanged) onChanged();
}

}  // namespace tessaro
