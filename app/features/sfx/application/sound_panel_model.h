// The sound library panel's plain decisions: the length text, the peaks
// strip, the shown type/category/query, the list's row geometry with its hit
// test, and the one-add-at-a-time rule.
#pragma once

#include "features/sfx/domain/sound_catalog.h"

#include <QCoro/QCoroTask>
#include <QLineF>
#include <QPointF>
#include <QRectF>
#include <QSizeF>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tessaro {

// Whole seconds (halves away from zero): "0:ss" under a minute, else "m:ss" (minutes not wrapped).
std::string mmss(std::int64_t ms);

// One vertical line per peak, centred in its share of the width; a silent peak still spans
// 15 % of the height. Peaks outside 0..1 are held to it.
std::vector<QLineF> peakLines(const std::vector<double>& peaks, QSizeF box);

// What the list shows; lives as long as the panel.
struct SoundBrowseState {
    std::string type = "sfx";
    std::optional<std::string> category;
    std::string query;

    // A new type shows all of its categories.
    void setType(std::string t);
    // The categories of the shown type that hold sounds, in catalogue order.
    std::vector<LibCategory> categoriesShown(const SoundCatalog& catalog) const;
    std::vector<LibSoundPtr> rows(const SoundCatalog& catalog) const;
    // The centred text of an empty list: the offline note for music without the server.
    enum class Empty { noMatch, offline };
    Empty emptyKind(const SoundCatalog& catalog) const;
};

// Rows of the list in logical pixels, in content coordinates (the top of the first row is 0).
struct SoundRowGeometry {
    static constexpr double kRowH = 56;
    static constexpr double kGap = 6;
    static constexpr double kButton = 36;
    static constexpr double kPad = 10;

    double width = 300;

    double stride() const { return kRowH + kGap; }
    double contentHeight(int count) const;
    QRectF row(int i) const;
    QRectF play(int i) const;
    QRectF add(int i) const;
    // Title and length column between the two buttons.
    QRectF text(int i) const;

    enum class Part { none, row, play, add };
    struct Hit {
        int index = -1;
        Part part = Part::none;
        bool operator==(const Hit&) const = default;
    };
    // The round buttons answer inside their circles only.
    Hit hit(QPointF content, int count) const;
    // First and one-past-last row that meet the band [top, top + height).
    std::pair<int, int> visible(double top, double height, int count) const;
};

// One add at a time across all rows: a second add while one is downloading does nothing.
class SoundAddGate {
public:
    using Ensure = std::function<QCoro::Task<std::string>(LibSoundPtr)>;
    SoundAddGate(Ensure ensure, std::function<void(const LibSound&, const std::string& ref)> onAdded,
                 std::function<void(const std::string& error)> onFailed);
    ~SoundAddGate();
    SoundAddGate(const SoundAddGate&) = delete;
    SoundAddGate& operator=(const SoundAddGate&) = delete;

    // False when another add is running (nothing is started).
    bool add(LibSoundPtr sound);
    const std::optional<std::string>& adding() const { return adding_; }
    std::function<void()> onChanged;

private:
    QCoro::Task<> run(LibSoundPtr sound);

    Ensure ensure_;
    std::function<void(const LibSound&, const std::string&)> onAdded_;
    std::function<void(const std::string&)> onFailed_;
    std::optional<std::string> adding_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace tessaro
