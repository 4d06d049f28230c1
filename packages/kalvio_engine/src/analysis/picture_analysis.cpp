/*
 * Finds scene cuts and follows the main subject of a video by sampling frames at fixed steps. Both
 * walks take frames from a FrameGrabber: scenes compares colour histograms of neighbouring
 * samples, while subjectTrack runs a SubjectDetector on each decoded frame. The detector tries
 * faces, then people, then saliency, and stops at the first step that answers. A frame that cannot
 * be decoded is skipped by scenes but still gets an entry in subjectTrack, whose values are tied
 * to time by their index.
 */
#include "analysis/picture_analysis.h"

#include <algorithm>
#include <cmath>

#include <QDebug>

#include <opencv2/imgproc.hpp>
#include <opencv2/objdetect.hpp>
#include <opencv2/saliency.hpp>

#include "analysis/media_analysis.h"

namespace kalvio {

std::optional<ColorHistogram> PictureAnalysis::histogram(const QImage& image) {
    if (image.isNull() || image.width() <= 0 || image.height() <= 0) return std::nullopt;
    const QImage rgb = image.format() == QImage::Format_RGB32 ? image : image.convertToFormat(QImage::Format_RGB32);
    if (rgb.isNull()) return std::nullopt;
    std::array<uint64_t, 48> counts{};
    for (int y = 0; y < rgb.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(rgb.constScanLine(y));
        for (int x = 0; x < rgb.width(); ++x) {
            const QRgb p = line[x];
            // Dropping the low four bits maps 0..255 to 16 bins: a red of 200 counts in bin 12, a
            // green of 200 in bin 28 and a blue of 200 in bin 44.
            ++counts[qRed(p) >> 4];
            ++counts[16 + (qGreen(p) >> 4)];
            ++counts[32 + (qBlue(p) >> 4)];
        }
    }
    // Multiplied as double so a large image cannot overflow int.
    const double pixels = double(rgb.width()) * rgb.height();
    ColorHistogram h;
    for (size_t i = 0; i < h.size(); ++i) h[i] = double(counts[i]) / pixels;
    return h;
}

double PictureAnalysis::distance(const ColorHistogram& a, const ColorHistogram& b) {
    double sum = 0;
    for (size_t i = 0; i < a.size(); ++i) sum += std::abs(a[i] - b[i]);
    // An all-black and an all-white frame differ by 2 in each channel, so the sum of 6 gives the
    // largest distance, 2.
    return sum / 3;
}

int64_t PictureAnalysis::durationMs(double seconds) {
    // An unknown or absurd duration gives one sample at 0 rather than an endless walk.
    if (!std::isfinite(seconds) || seconds <= 0 || seconds > 1e12) return 0;
    return static_cast<int64_t>(seconds * 1000);
}

std::vector<int64_t> PictureAnalysis::scenes(const std::string& path, double threshold) {
    auto grabber = MediaAnalysis::generator(path, 64);
    // The loop includes n, so a file of 1000 ms is sampled at 0, 250, 500, 750 and 1000.
    const int64_t n = durationMs(grabber->duration()) / 250;
    std::optional<ColorHistogram> previous;
    // Far enough back that the first comparison, at 250 ms, can already be a cut.
    int64_t lastCut = -10000;
    std::vector<int64_t> cuts;
    for (int64_t i = 0; i <= n; ++i) {
        const int64_t t = 250 * i;
        QImage frame;
        try {
            frame = grabber->imageAt(double(t) / 1000.0);
        } catch (...) {
            continue;  // an undecodable frame is bridged to the next one
        }
        const std::optional<ColorHistogram> h = histogram(frame);
        if (!h) continue;
        // The distance runs to 2, hence the doubled threshold, which makes 1 the point where
        // nothing can pass. With samples 250 ms apart, the 800 ms rule means at least 1000 ms
        // between cuts: after one at 250, 1000 is refused and 1250 allowed.
        if (previous && distance(*h, *previous) > 2 * threshold && t - lastCut > 800) {
            cuts.push_back(t);
            lastCut = t;
        }
        // Moves on even when a change was refused for coming too soon, so that change is not
        // reported later as a cut.
        previous = h;
    }
    return cuts;
}

// ---------------------------------------------------------------------------

struct SubjectDetector::Impl {
    cv::CascadeClassifier faces;
    std::string faceError;  // why faces cannot be searched, empty when they can
    bool faceErrorLogged = false;
    cv::HOGDescriptor people;
    cv::Ptr<cv::saliency::StaticSaliencyFineGrained> saliency;

    // Logs the first failure of this detector and drops the rest, as a track would otherwise
    // repeat the message for each frame.
    void logFaceFailure(const std::string& what) {
        if (faceErrorLogged) return;
        faceErrorLogged = true;
        qWarning().noquote() << "kalvio vision:" << QString::fromStdString(what);
    }
};

namespace {

// A view of an RGB32 image as OpenCV's BGRA (the bytes of 0xffRRGGBB on a
// little-endian machine), valid while the image lives.
cv::Mat bgraView(const QImage& rgb32) {
    // The const_cast is needed by the cv::Mat constructor, and no pixels are copied. Callers must
    // only read through the view and must keep the image in a variable for as long as they use it.
    return cv::Mat(rgb32.height(), rgb32.width(), CV_8UC4, const_cast<uchar*>(rgb32.constBits()),
                   static_cast<size_t>(rgb32.bytesPerLine()));
}

QImage asRgb32(const QImage& image) {
    return image.format() == QImage::Format_RGB32 ? image : image.convertToFormat(QImage::Format_RGB32);
}

template <class Rects>
std::optional<SubjectDetector::Box> largest(const Rects& rects) {
    std::optional<SubjectDetector::Box> best;
    // Below any real area, so even a box of zero area is taken over none.
    double bestArea = -1;
    for (const cv::Rect& r : rects) {
        const double area = double(r.width) * r.height;
        if (area > bestArea) {  // on equal areas the earlier one stays
            bestArea = area;
            best = SubjectDetector::Box{double(r.x), double(r.y), double(r.width), double(r.height)};
        }
    }
    return best;
}

}  // namespace

// A cascade that does not load is recorded instead of thrown: largestFace then answers nothing and
// detect goes on to the other steps.
SubjectDetector::SubjectDetector(const std::string& cascadeFolder) : d_(std::make_unique<Impl>()) {
    const std::string file = cascadeFolder + "/haarcascade_frontalface_default.xml";
    try {
        if (!d_->faces.load(file)) d_->faceError = "cannot load face detector " + file;
    } catch (const cv::Exception& e) {
        d_->faceError = e.what();
    }
    d_->people.setSVMDetector(cv::HOGDescriptor::getDefaultPeopleDetector());
    d_->saliency = cv::makePtr<cv::saliency::StaticSaliencyFineGrained>();
}

SubjectDetector::~SubjectDetector() = default;

std::string SubjectDetector::defaultCascadeFolder() {
#ifdef KALVIO_OPENCV_DATA
    // Joined by the preprocessor's rule for adjacent literals, so the macro must be a quoted
    // string.
    return KALVIO_OPENCV_DATA "/haarcascades";
#else
    return "/usr/share/opencv4/haarcascades";
#endif
}

std::optional<SubjectDetector::Box> SubjectDetector::largestFace(const QImage& frame) {
    if (!d_->faceError.empty()) {
        d_->logFaceFailure(d_->faceError);
        return std::nullopt;
    }
    try {
        const QImage rgb = asRgb32(frame);
        cv::Mat gray;
        cv::cvtColor(bgraView(rgb), gray, cv::COLOR_BGRA2GRAY);
        // Spreads the grey levels so that dark or flat frames give the cascade enough contrast.
        cv::equalizeHist(gray, gray);
        // Five neighbours and a floor of 1/12 of the short side keep texture
        // from passing for faces; the cascade's own window is 24 px.
        const int minSide = std::max(24, std::min(gray.cols, gray.rows) / 12);
        std::vector<cv::Rect> found;
        // minSide is 24 for a 320x180 frame, as 180 / 12 is only 15, and 100 when the short side
        // is 1200.
        d_->faces.detectMultiScale(gray, found, 1.1, 5, 0, cv::Size(minSide, minSide));
        return largest(found);
    } catch (const cv::Exception& e) {
        d_->logFaceFailure(e.what());
        return std::nullopt;
    }
}

std::optional<SubjectDetector::Box> SubjectDetector::largestPerson(const QImage& frame) {
    try {
        const QImage rgb = asRgb32(frame);
        cv::Mat bgr;
        cv::cvtColor(bgraView(rgb), bgr, cv::COLOR_BGRA2BGR);
        // The detector's window must fit in the frame at least once; a smaller frame cannot hold a
        // match.
        if (bgr.cols < d_->people.winSize.width || bgr.rows < d_->people.winSize.height) return std::nullopt;
        std::vector<cv::Rect> found;
        std::vector<double> weights;
        d_->people.detectMultiScale(bgr, found, weights, 0, cv::Size(8, 8), cv::Size(), 1.05, 2);
        // Weak SVM answers are mostly railings and tree trunks.
        std::vector<cv::Rect> kept;
        for (size_t i = 0; i < found.size(); ++i) {
            // A box that came without a weight is kept rather than read past the end of weights.
            if (i >= weights.size() || weights[i] >= 0.5) kept.push_back(found[i]);
        }
        return largest(kept);
    } catch (const cv::Exception&) {
        return std::nullopt;
    }
}

// Scores each connected bright region of the saliency map and returns the bounding box of the
// best. OpenCV errors count as no subject, like a plain frame.
std::optional<SubjectDetector::Box> SubjectDetector::mostSalient(const QImage& frame) {
    try {
        const QImage rgb = asRgb32(frame);
        cv::Mat bgr;
        cv::cvtColor(bgraView(rgb), bgr, cv::COLOR_BGRA2BGR);
        cv::Scalar mean, stddev;
        cv::meanStdDev(bgr, mean, stddev);
        // A plain frame has nothing that stands out.
        if (std::max({stddev[0], stddev[1], stddev[2]}) < 2.0) return std::nullopt;

        cv::Mat map;
        if (!d_->saliency->computeSaliency(bgr, map) || map.empty()) return std::nullopt;
        // patchNaNs works on 32-bit floats only, and a NaN left in the map would spoil the maximum
        // and the means below.
        map.convertTo(map, CV_32F);
        cv::patchNaNs(map, 0);
        double maxValue = 0;
        cv::minMaxLoc(map, nullptr, &maxValue);
        // Also prevents a division by zero in the scaling that follows, which brings the peak to
        // 1.
        if (!(maxValue > 0)) return std::nullopt;
        map /= maxValue;

        // Salient regions: the map above Otsu's level, edges of one object
        // joined by a closing of about 1/20 of the frame.
        cv::Mat map8, mask;
        map.convertTo(map8, CV_8U, 255.0);
        cv::threshold(map8, mask, 0, 255, cv::THRESH_BINARY | cv::THRESH_OTSU);
        // The final | 1 makes the kernel odd so that it has a centre pixel: a short side of 240
        // gives 12, then 13.
        const int k = std::max(3, std::min(mask.cols, mask.rows) / 20) | 1;
        cv::morphologyEx(mask, mask, cv::MORPH_CLOSE, cv::getStructuringElement(cv::MORPH_ELLIPSE, {k, k}));

        cv::Mat labels, stats, centroids;
        const int count = cv::connectedComponentsWithStats(mask, labels, stats, centroids, 8, CV_32S);
        const double frameArea = double(mask.cols) * mask.rows;
        std::optional<Box> best;
        float bestScore = -1;
        // Label 0 is the background, so regions start at 1.
        for (int c = 1; c < count; ++c) {
            const cv::Rect r(stats.at<int>(c, cv::CC_STAT_LEFT), stats.at<int>(c, cv::CC_STAT_TOP),
                             stats.at<int>(c, cv::CC_STAT_WIDTH), stats.at<int>(c, cv::CC_STAT_HEIGHT));
            // The mean covers the region's own pixels, not the whole box, while the area below is
            // that of the box. A region of mean 0.5 on a fifth of the frame scores 0.10 and beats
            // one of 0.9 on a tenth, at 0.09.
            const double confidence = cv::mean(map(r), labels(r) == c)[0];
            const double area = double(r.width) * r.height / frameArea;
            const float score = static_cast<float>(confidence) * static_cast<float>(area);
            if (score > bestScore) {
                bestScore = score;
                best = Box{double(r.x), double(r.y), double(r.width), double(r.height)};
            }
        }
        return best;
    } catch (const cv::Exception&) {
        return std::nullopt;
    }
}

// The order decides, not the size: a small face wins over a large person.
std::optional<SubjectDetector::Found> SubjectDetector::detect(const QImage& frame) {
    if (frame.isNull()) return std::nullopt;
    if (auto b = largestFace(frame)) return Found{Source::face, *b};
    if (auto b = largestPerson(frame)) return Found{Source::person, *b};
    if (auto b = mostSalient(frame)) return Found{Source::saliency, *b};
    return std::nullopt;
}

std::vector<double> PictureAnalysis::subjectTrack(const std::string& path, int64_t stepMs) {
    stepMs = std::max<int64_t>(stepMs, 1);
    // One detector serves the whole track, so the cascade is loaded once and a face failure is
    // logged once.
    SubjectDetector detector;
    auto grabber = MediaAnalysis::generator(path, 320);
    const int64_t n = durationMs(grabber->duration()) / stepMs;
    double last = 0.5;
    std::vector<double> track;
    // The reservation stops at 1048576 entries, so a huge reported duration does not claim memory
    // up front; the vector still grows past that if needed.
    track.reserve(static_cast<size_t>(std::min<int64_t>(n + 1, 1 << 20)));
    for (int64_t i = 0; i <= n; ++i) {
        QImage frame;
        try {
            frame = grabber->imageAt(double(stepMs * i) / 1000.0);
        } catch (...) {
            // Skipping the entry would shift the later ones, since entry i stands for the time
            // stepMs * i.
            track.push_back(last);
            continue;
        }
        // Stored as a fraction of the width: a box at x 80, 40 wide, in a 320 px frame gives 100 /
        // 320 = 0.3125.
        if (auto found = detector.detect(frame)) last = found->box.centerX(frame.width());
        track.push_back(last);
    }
    return track;
}

}  // namespace kalvio
