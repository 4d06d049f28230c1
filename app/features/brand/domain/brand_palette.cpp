/*
 * Derives a brand kit from raw RGBA pixels by clustering them with k-means and reading the kit's
 * colours off the clusters. Samples become centres, centres become a palette with shares, and the
 * palette yields an accent from which the text, background, caption and font choices follow. The
 * random generator has a fixed seed, so the same pixels give the same kit. Distances between
 * colours stay squared throughout, and so do the thresholds they are compared with.
 */
#include "features/brand/domain/brand_palette.h"

#include "model/color_hex.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numeric>
#include <random>
#include <unordered_set>
#include <vector>

namespace tessaro {

namespace {

struct BrandSample {
    double r, g, b;
};

double brandD2(const BrandSample& a, const BrandSample& b) {
    const double dr = a.r - b.r, dg = a.g - b.g, db = a.b - b.b;
    return dr * dr + dg * dg + db * db;
}

int brandChannel(Argb c, int shift) { return static_cast<int>((c >> shift) & 0xFF); }

double brandCd2(Argb a, Argb b) {
    const double dr = brandChannel(a, 16) - brandChannel(b, 16);
    const double dg = brandChannel(a, 8) - brandChannel(b, 8);
    const double db = brandChannel(a, 0) - brandChannel(b, 0);
    return dr * dr + dg * dg + db * db;
}

// Channels must already lie in 0 to 255: nothing is masked here, so a larger value would spill
// into its neighbour.
Argb brandOpaque(int r, int g, int b) {
    return 0xFF000000u | (static_cast<Argb>(r) << 16) | (static_cast<Argb>(g) << 8) | static_cast<Argb>(b);
}

double brandHsvSaturation(Argb c) {
    const int r = brandChannel(c, 16), g = brandChannel(c, 8), b = brandChannel(c, 0);
    const int mx = std::max({r, g, b}), mn = std::min({r, g, b});
    return mx == 0 ? 0.0 : static_cast<double>(mx - mn) / mx;
}

struct BrandHsl {
    double h, s, l;
};

// Hue is in degrees, saturation and lightness in 0 to 1. Lightness 0 or 1 would make the
// saturation divisor zero, so both give saturation 0.
BrandHsl brandToHsl(Argb c) {
    const double r = brandChannel(c, 16) / 255.0, g = brandChannel(c, 8) / 255.0, b = brandChannel(c, 0) / 255.0;
    const double mx = std::max({r, g, b}), mn = std::min({r, g, b});
    const double delta = mx - mn;
    double h = 0;
    if (delta != 0) {
        if (mx == r) h = 60 * std::fmod((g - b) / delta, 6);
        else if (mx == g) h = 60 * ((b - r) / delta + 2);
        else h = 60 * ((r - g) / delta + 4);
    }
    // When red is the largest channel and blue exceeds green, the hue comes out negative: (255, 0,
    // 128) gives about -30, which becomes 330.
    if (h < 0) h += 360;
    const double l = (mx + mn) / 2;
    const double s = l == 1.0 || l == 0.0 ? 0.0 : delta / (1 - std::abs(2 * l - 1));
    return {h, std::clamp(s, 0.0, 1.0), l};
}

// Inverse of brandToHsl. Hue 120, saturation 1, lightness 0.25 gives chroma 0.5, x 0 and m 0, so
// green alone is set and rounds to 128.
Argb brandFromHsl(const BrandHsl& hsl) {
    const double chroma = (1 - std::abs(2 * hsl.l - 1)) * hsl.s;
    const double hp = hsl.h / 60;
    const double x = chroma * (1 - std::abs(std::fmod(hp, 2) - 1));
    const double m = hsl.l - chroma / 2;
    double r = 0, g = 0, b = 0;
    if (hp < 1) r = chroma, g = x;
    else if (hp < 2) r = x, g = chroma;
    else if (hp < 3) g = chroma, b = x;
    else if (hp < 4) g = x, b = chroma;
    else if (hp < 5) r = x, b = chroma;
    else r = chroma, b = x;
    auto to8 = [](double v) { return static_cast<int>(std::clamp(std::round(v * 255), 0.0, 255.0)); };
    return brandOpaque(to8(r + m), to8(g + m), to8(b + m));
}

constexpr Argb kBrandWhite = 0xFFFFFFFF;
constexpr Argb kBrandBlack = 0xFF000000;

}  // namespace

BrandSpec brandFromPixels(std::span<const std::uint8_t> rgba, std::optional<std::string> logoPath) {
    const std::size_t pixels = rgba.size() / 4;
    std::vector<BrandSample> samples;
    samples.reserve(pixels);
    for (std::size_t i = 0; i < pixels; ++i) {
        const std::uint8_t* p = rgba.data() + i * 4;
        if (p[3] > 200) samples.push_back({double(p[0]), double(p[1]), double(p[2])});
    }
    // Too few opaque pixels to cluster, so every pixel is added whatever its alpha. A fully
    // transparent image therefore still produces samples.
    if (samples.size() < 50) {
        for (std::size_t i = 0; i < pixels; ++i) {
            const std::uint8_t* p = rgba.data() + i * 4;
            samples.push_back({double(p[0]), double(p[1]), double(p[2])});
        }
    }
    BrandSpec kit;
    kit.logoPath = std::move(logoPath);
    // Without a single whole pixel the kit keeps its defaults apart from the logo path.
    if (samples.empty()) return kit;

    std::mt19937 rng(0);
    // Caps the clustering work at 20000 samples, drawn with replacement.
    if (samples.size() > 20000) {
        std::vector<BrandSample> drawn;
        drawn.reserve(20000);
        for (int i = 0; i < 20000; ++i) drawn.push_back(samples[rng() % samples.size()]);
        samples = std::move(drawn);
    }
    const std::size_t n = samples.size();

    std::unordered_set<std::uint32_t> distinct;
    for (const auto& s : samples) {
        distinct.insert((std::uint32_t(s.r) << 16) | (std::uint32_t(s.g) << 8) | std::uint32_t(s.b));
        // Counting stops at seven distinct colours, since k is capped at six anyway.
        if (distinct.size() > 6) break;
    }
    // A one-colour logo still gets k = 2. Both centres are then equal, the strict comparison below
    // sends every sample to the first, and the empty second cluster is dropped later.
    const std::size_t k = std::clamp<std::size_t>(distinct.size(), 2, 6);

    std::vector<BrandSample> centres;
    for (std::size_t i = 0; i < k; ++i) centres.push_back(samples[rng() % n]);

    std::vector<std::size_t> assignment(n, 0);
    std::vector<std::size_t> sizes(k, 0);
    for (int round = 0; round < 25; ++round) {
        std::vector<BrandSample> sums(k, {0, 0, 0});
        std::fill(sizes.begin(), sizes.end(), 0);
        for (std::size_t i = 0; i < n; ++i) {
            std::size_t best = 0;
            double bestD = brandD2(samples[i], centres[0]);
            for (std::size_t c = 1; c < k; ++c) {
                const double d = brandD2(samples[i], centres[c]);
                if (d < bestD) bestD = d, best = c;
            }
            assignment[i] = best;
            ++sizes[best];
            sums[best].r += samples[i].r;
            sums[best].g += samples[i].g;
            sums[best].b += samples[i].b;
        }
        bool moved = false;
        for (std::size_t c = 0; c < k; ++c) {
            // An empty cluster keeps its old centre, which also avoids dividing by zero.
            if (sizes[c] == 0) continue;
            const double count = static_cast<double>(sizes[c]);
            const BrandSample next{sums[c].r / count, sums[c].g / count, sums[c].b / count};
            // A squared distance of 0.25 is half a channel level; once no centre moves further
            // than that, the rounds end early.
            if (brandD2(next, centres[c]) > 0.25) moved = true;
            centres[c] = next;
        }
        if (!moved) break;
    }

    std::vector<std::size_t> orderOf(k);
    std::iota(orderOf.begin(), orderOf.end(), 0);
    // Largest cluster first, so that when close colours merge below, the colour of the bigger
    // cluster is the one kept.
    std::stable_sort(orderOf.begin(), orderOf.end(), [&](std::size_t a, std::size_t b) { return sizes[a] > sizes[b]; });
    std::vector<Argb> palette;
    std::vector<double> shares;
    for (std::size_t c : orderOf) {
        if (sizes[c] == 0) continue;
        auto comp = [](double v) { return static_cast<int>(std::clamp(std::round(v), 0.0, 255.0)); };
        const Argb colour = brandOpaque(comp(centres[c].r), comp(centres[c].g), comp(centres[c].b));
        const double share = static_cast<double>(sizes[c]) / static_cast<double>(n);
        // 900 is a distance of 30 levels squared. (200, 30, 30) and (210, 40, 50) are 600 apart,
        // so the second adds its share to the first and gets no palette entry.
        auto near = std::find_if(palette.begin(), palette.end(), [&](Argb p) { return brandCd2(p, colour) < 900; });
        if (near != palette.end()) {
            shares[near - palette.begin()] += share;
        } else {
            palette.push_back(colour);
            shares.push_back(share);
        }
    }

    std::vector<Argb> pool;
    for (std::size_t i = 0; i < palette.size(); ++i) {
        // Colours covering 4% or less stay in the palette but cannot become the accent, which
        // keeps edge blends and specks out of the choice.
        if (shares[i] > 0.04) pool.push_back(palette[i]);
    }
    if (pool.empty()) pool = palette;
    Argb accent = pool.front();
    for (std::size_t i = 1; i < pool.size(); ++i) {
        const Argb c = pool[i];
        const double sc = brandHsvSaturation(c), sb = brandHsvSaturation(accent);
        // The more saturated colour wins. Saturations that are equal within rounding, as among
        // pure greys, are decided by which luminance lies nearer 0.35.
        if (std::abs(sc - sb) > 0.000001) {
            if (sc > sb) accent = c;
        } else if (std::abs(relativeLuminance(c) - 0.35) < std::abs(relativeLuminance(accent) - 0.35)) {
            accent = c;
        }
    }

    // Takes whichever of white and black contrasts more with the accent; a tie goes to white.
    const Argb text = contrastRatio(kBrandWhite, accent) >= contrastRatio(kBrandBlack, accent) ? kBrandWhite : kBrandBlack;
    Argb textBg = accent;
    // If even the better text colour stays under 4.5, the background alone moves away from it in
    // lightness, darker under white text and lighter under black. It stops at the first step that
    // reaches 4.5, or after 20 steps, and the accent itself is unchanged.
    if (contrastRatio(text, accent) < 4.5) {
        BrandHsl hsl = brandToHsl(accent);
        const double step = text == kBrandWhite ? -0.04 : 0.04;
        for (int i = 0; i < 20; ++i) {
            hsl.l = std::clamp(hsl.l + step, 0.0, 1.0);
            textBg = brandFromHsl(hsl);
            if (contrastRatio(text, textBg) >= 4.5) break;
        }
    }
    const bool vivid = brandHsvSaturation(accent) > 0.5;
    const std::array<const char*, 3> families =
        vivid ? std::array<const char*, 3>{"Poppins", "Montserrat", "Inter"} : std::array<const char*, 3>{"Inter", "Poppins", "Rubik"};

    kit.palette = std::move(palette);
    kit.text = text;
    kit.textBg = textBg;
    kit.stroke = text == kBrandWhite ? kBrandBlack : kBrandWhite;
    kit.shadow = kBrandBlack;
    kit.accent = accent;
    // The accent serves as caption colour only when it stands out strongly against black, the
    // kit's shadow colour; otherwise captions are white.
    kit.caption = contrastRatio(accent, kBrandBlack) >= 7 ? accent : kBrandWhite;
    // Measured against the possibly adjusted background, not the accent.
    kit.contrast = contrastRatio(text, textBg);
    kit.font = families[0];
    kit.fontAlternatives = {families[1], families[2], "Space Grotesk", "Archivo Black", "Playfair Display"};
    return kit;
}

}  // namespace tessaro
