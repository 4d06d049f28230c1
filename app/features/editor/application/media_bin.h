// The media bin's decisions without its widgets: the media file picker, adding
// one source to the open project in a role, which sources the bin lists, the
// source menu, where a tile's thumbnail comes from (and the run-wide cache of
// them), and the busy flag of the import and colour-clip runs.
#pragma once

#include <QCoro/QCoroTask>
#include <QImage>
#include <QString>
#include <QUrl>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "features/editor/application/editor_controller.h"
#include "toolkit/state/listenable.h"

class QWidget;

namespace tessaro {

class MediaEngine;

// The extensions the media picker offers, lower case, without the dot.
const std::vector<std::string>& mediaPickExtensions();
// The local file paths among picked addresses, in order; others are dropped.
std::vector<std::string> localMediaPaths(const QList<QUrl>& picked);

// The system's open panel for several files; answers the picked addresses
// (none when cancelled). Replaceable so tests and automation hand in their own.
using MediaUrlPicker = std::function<QCoro::Task<QList<QUrl>>(QWidget* parent)>;
MediaUrlPicker& mediaUrlPicker();
// The picked media files as local paths, in the picker's order.
QCoro::Task<std::vector<std::string>> pickMediaFiles(QWidget* parent = nullptr);

struct AddSourceOptions {
    bool mainTrack = true;
    std::string role = "music";
};
// Adds one source at composition time `at`: audio as a layer in the role, a
// video on the main track when asked, anything else as a picture layer.
void addSourceAt(EditorController& ctl, const MediaSource& source, Micros at, AddSourceOptions o = {});

// The sources the bin shows: project order, without logos and hidden ones.
MediaSourceList listedMediaSources(const Project& project);

enum class MediaMenuAction { addToTrack, addAsOverlay, addAsMusic, addAsVoice, addAsSfx, remove };
struct MediaMenuEntry {
    MediaMenuAction action;
    bool enabled = true;
    bool operator==(const MediaMenuEntry&) const = default;
};
// The source menu's items in order (the divider sits before `remove`). A
// colour clip's overlay item is listed but disabled: it has no picture to show.
std::vector<MediaMenuEntry> mediaMenuEntries(const MediaSource& source);
void runMediaMenuAction(EditorController& ctl, const MediaSource& source, MediaMenuAction action, Micros playhead);

// Where a tile's picture comes from.
struct MediaThumbPlan {
    enum class Kind { none, file, engine };
    Kind kind = Kind::none;
    std::string path;
    bool operator==(const MediaThumbPlan&) const = default;
};
MediaThumbPlan mediaThumbPlan(const MediaSource& source);

// Tile pictures for the whole run, keyed by path: pictures decoded at 200
// wide off the UI thread, movies through the engine's thumbnail first. A
// failure is kept as a null picture and never retried.
class MediaThumbCache : public tk::ChangeNotifier {
public:
    static constexpr int kDecodeWidth = 200;
    static constexpr std::int64_t kEngineAtMs = 600;
    static constexpr std::int64_t kEngineSide = 240;

    static MediaThumbCache& instance();
    // The finished picture (null after a failure), or none while missing or
    // pending; starts the work on a miss. Listeners hear when one finishes.
    std::optional<QImage> get(const MediaThumbPlan& plan, const std::shared_ptr<MediaEngine>& engine);
    bool pending(const std::string& path) const;
    void clearForTests();

private:
    QCoro::Task<> run(MediaThumbPlan plan, std::shared_ptr<MediaEngine> engine);
    struct Entry {
        bool done = false;
        QImage image;
    };
    std::map<std::string, Entry> entries_;
};

// The eight colour-clip swatches, in order.
const std::vector<Argb>& mediaSwatchColors();

// The bin's busy flag over its import and colour-clip runs. Busy clears however
// a run ends; a run that fails with an error says so through `toast`.
class MediaBinModel : public tk::ChangeNotifier {
public:
    struct Ops {
        std::function<QCoro::Task<std::vector<std::string>>()> pick;
        std::function<QCoro::Task<MediaSourceList>(std::vector<std::string>)> import;
        std::function<QCoro::Task<MediaSourcePtr>(Argb)> colorClip;
        // Puts a made colour clip on the main track at the playhead.
        std::function<void(const MediaSourcePtr&)> insert;
        std::function<void(const QString&)> toast;
    };
    // The operations of an open editor: the controller's import and colour clip.
    static Ops forController(EditorController& ctl, std::function<Micros()> playhead, QWidget* pickerParent,
                             std::function<void(const QString&)> toast);

    explicit MediaBinModel(Ops ops) : ops_(std::move(ops)) {}
    bool busy() const { return busy_; }
    // Both do nothing while busy.
    static QCoro::Task<> importMedia(std::shared_ptr<MediaBinModel> self);
    static QCoro::Task<> makeColorClip(std::shared_ptr<MediaBinModel> self, Argb color);

private:
    void setBusy(bool b);
    Ops ops_;
    bool busy_ = false;
};

}  // namespace tessaro
