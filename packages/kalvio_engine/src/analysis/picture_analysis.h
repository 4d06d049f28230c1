#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QImage>

namespace kalvio {

// 16 bins of red, then green, then blue, by the top four bits of each 8-bit
// component; each channel's bins add up to 1.
using ColorHistogram = std::array<double, 48>;

// Finds the main subject of a frame with OpenCV, in a fixed order: frontal
// faces (Haar cascade), then upright people (HOG), then centre-surround
// saliency (OpenCV contrib's fine-grained static saliency; its spectral
// residual map rings along the rows and columns of hard edges and puts the
// subject at the frame border). These are classical detectors: they miss
// small, turned or covered faces, find only whole upright bodies, and the
// saliency step picks what stands out in contrast rather than what a viewer
// would look at.
// Not thread-safe; one per call.
class SubjectDetector {
public:
    // `cascadeFolder` holds haarcascade_frontalface_default.xml.
    explicit SubjectDetector(const std::string& cascadeFolder = defaultCascadeFolder());
    ~SubjectDetector();

    struct Box {
        double x = 0, y = 0, width = 0, height = 0;  // pixels of the frame
        double centerX(double frameWidth) const { return (x + width / 2) / frameWidth; }
    };
    enum class Source { face, person, saliency };
    struct Found {
        Source source;
        Box box;
    };

    // The chosen subject of an upright frame, or nothing.
    std::optional<Found> detect(const QImage& frame);

    // The single steps, each answering its largest box (earlier wins ties).
    std::optional<Box> largestFace(const QImage& frame);
    std::optional<Box> largestPerson(const QImage& frame);
    std::optional<Box> mostSalient(const QImage& frame);

    static std::string defaultCascadeFolder();

private:
    struct Impl;
    std::unique_ptr<Impl> d_;
};

struct PictureAnalysis {
    // Nothing for an empty image.
    static std::optional<ColorHistogram> histogram(const QImage& image);
    // Mean over the three channels of the channel's L1 distance (0..2).
    static double distance(const ColorHistogram& a, const ColorHistogram& b);

    // Cut times in ms: frames every 250 ms, at most 64 px, compared with the
    // last frame that decoded; a cut needs a distance above 2 x threshold and
    // more than 800 ms since the previous cut. Never fails.
    static std::vector<int64_t> scenes(const std::string& path, double threshold);

    // Horizontal subject centre (0 left .. 1 right) every stepMs from 0 to the
    // end, n + 1 values for n = durationMs / stepMs. A step without a subject
    // repeats the previous value (0.5 before the first). stepMs below 1
    // counts as 1. Never fails.
    static std::vector<double> subjectTrack(const std::string& path, int64_t stepMs);

    // Whole milliseconds of a duration in seconds; 0 when it is not usable.
    static int64_t durationMs(double seconds);
};

}  // namespace kalvio
