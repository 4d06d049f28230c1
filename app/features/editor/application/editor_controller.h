// The editing session of one open project. Every change to the project goes
// through one of these operations, which commits a new immutable snapshot,
// keeps undo/redo of whole snapshots and saves in the background (600 ms
// after the last change; account upload 4 s after it).
//
// Operations whose preconditions do not hold change nothing and report
// nothing. Which operations record an undo step even when nothing changed,
// and which record none, is part of their contract (undo counts are visible
// to the user).
#pragma once

#include "model/cut_settings.h"
#include "model/brand_spec.h"
#include "model/caption.h"
#include "features/editor/application/editor_state.h"
#include "features/editor/application/editor_store.h"
#include "model/color_grade.h"
#include "features/engine/data/media_engine.h"
#include "model/color_hex.h"
#include "model/keyframes.h"
#include "model/layer.h"
#include "toolkit/async/future.h"
#include "toolkit/async/scheduler.h"
#include "toolkit/state/notifier.h"
#include "toolkit/state/provider.h"

#include <QCoro/QCoroTask>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tessaro {

// "lyr_" + base-36 microseconds + a base-36 process-wide counter.
std::string newLayerId();
// A whole number in base 36, lower-case digits.
std::string toBase36(std::uint64_t v);

// The layer moved by (dx, dy) frame fractions with its keyed positions; the
// same layer for (0, 0) and for kinds without a position.
LayerPtr moveLayerBy(const LayerPtr& layer, double dx, double dy);

// The layer with new times, keyframes kept at their place in time.
LayerPtr trimmedLayer(const LayerPtr& layer, std::int64_t start, std::int64_t end);

using LayerFn = std::function<LayerPtr(const LayerPtr&)>;

struct HalfSize {
    double w = 0;  // fractions of the frame
    double h = 0;
};

struct Point {
    double x = 0, y = 0;
};

struct TrackStatePatch {
    std::optional<bool> hidden{};
    std::optional<bool> locked{};
    std::optional<bool> muted{};
    std::optional<bool> solo{};
};

class ProjectRepository;

// The application-wide services a controller works with; the provider fills
// them, tests hand in their own.
struct EditorServices {
    std::shared_ptr<ProjectRepository> repository{};
    std::shared_ptr<MediaEngine> engine{};
    std::shared_ptr<std::map<std::string, LoudnessEnvelope>> loudness{};
};

using CaptionWordFn = std::function<CaptionWordPtr(const CaptionWordPtr&)>;
using CaptionLangFn = std::function<std::optional<std::string>(const CaptionWord&)>;

class EditorController : public tk::Notifier<EditorStatePtr> {
public:
    static constexpr tk::Millis kSaveDelay{600};
    // The most an edit waits for the disk while further edits keep coming.
    static constexpr tk::Millis kMaxSaveLag{2000};
    static constexpr tk::Millis kSyncDelay{4000};

    EditorController(std::string projectId, EditorStorePtr store);
    ~EditorController() override;

    const std::string& projectId() const { return id_; }
    // The current snapshot, or null while the project is not loaded.
    ProjectPtr project() const;

    // ---- history ----
    struct CommitOptions {
        bool history = true;
        std::optional<std::int64_t> select{};  // segment index
        bool clearSelection = false;
    };
    void commit(const ProjectPtr& project, CommitOptions o);
    void commit(const ProjectPtr& project) { commit(project, CommitOptions{}); }
    struct CaptionOptions {
        bool history = true;
        std::optional<std::int64_t> select{};
    };
    void commitCaptions(const CaptionWords& words, CaptionOptions o);
    void commitCaptions(const CaptionWords& words) { commitCaptions(words, CaptionOptions{}); }
    void checkpoint();
    void batch(const std::function<void()>& fn);
    void undo();
    void redo();
    // Writes now; the sync that follows is not awaited. Fails with the write.
    tk::Future<bool> saveNow();
    // The user's "Undo steps": at most this many snapshots on each stack (1 to kMaxHistory);
    // a smaller limit trims a stack at its next push.
    void setHistoryLimit(std::size_t limit) { historyLimit_ = limit; }
    std::size_t historyLimit() const { return historyLimit_; }
    // The user's "Autosave": 0 turns the writes after edits off (saveNow and closing still
    // write); otherwise a run of edits is written 600 ms after its last edit and never later
    // than this many seconds after its first.
    void setAutosaveSeconds(std::int64_t seconds);
    void updateProject(const std::function<ProjectPtr(const ProjectPtr&)>& fn);

    // ---- selection ----
    void select(std::optional<std::int64_t> segment);
    void selectLayer(std::optional<std::string> id, bool additive = false);
    void selectLayers(const std::vector<std::string>& ids);
    void selectAllLayers();
    void selectCaption(std::optional<std::int64_t> index);

    // ---- layers ----
    struct AddLayerOptions {
        bool select = true;
        std::optional<std::string> track{};
    };
    void addLayer(const LayerPtr& layer, AddLayerOptions o);
    void addLayer(const LayerPtr& layer) { addLayer(layer, AddLayerOptions{}); }
    void updateLayer(const std::string& id, const LayerFn& fn, bool history = true);
    void updateLayers(const std::vector<std::string>& ids, const LayerFn& fn, bool history = true);
    void removeLayer(const std::string& id);
    void removeLayers(const std::vector<std::string>& ids);
    void duplicateLayer(const std::string& id);
    void copyLayers(const std::vector<std::string>& ids);
    void cutLayers(const std::vector<std::string>& ids);
    void pasteLayers(std::int64_t atMs);
    void moveLayerZ(const std::string& id, int step);
    std::optional<std::string> group(const std::vector<std::string>& ids);
    void ungroup(const std::vector<std::string>& ids);
    void setHidden(const std::vector<std::string>& ids, bool flag);
    void setLocked(const std::vector<std::string>& ids, bool flag);
    void renameLayer(const std::string& id, const std::string& name);
    void splitLayerAt(const std::string& id, std::int64_t t);
    void trimLayer(const std::string& id, std::int64_t start, std::int64_t end);
    bool hasClipboard() const { return !clipboard_.empty(); }
    const std::vector<Json>& layerClipboard() const { return clipboard_; }
    // The next free paint order: one above every layer, at least 1.
    std::int64_t nextZ() const;

    // ---- arrangement ----
    void moveLayersTo(const std::map<std::string, Point>& targets);
    // mode: "left", "hcenter", "right", "top", "vcenter", "bottom".
    void align(const std::vector<std::string>& ids, const std::string& mode,
               const std::map<std::string, HalfSize>& halfSizes);
    void distribute(const std::vector<std::string>& ids, bool horizontal);
    void nudge(const std::vector<std::string>& ids, double dx, double dy, bool history = true);

    // ---- main track (times in microseconds) ----
    void splitAt(Micros t);
    void trimSegment(std::int64_t index, Micros start, Micros end, bool ripple);
    void toggleSegment(std::int64_t index);
    void removeSegmentLeavingGap(std::int64_t index);
    void closeGaps();
    void setClipCrop(std::int64_t index, const std::optional<ClipCrop>& crop, bool history = true);
    void setClipVolume(std::int64_t index, double volume, bool history = true);
    void setSpeed(std::int64_t index, double speed, bool history = true);
    void setSegmentExtra(std::int64_t index, const std::string& key, const Json& value, bool history = true);
    void copyClipAudioToAll(std::int64_t index);
    void setClipGrade(std::int64_t index, const std::optional<ColorGrade>& grade, bool history);
    void applyGradeToClips(const std::optional<ColorGrade>& grade);
    // Makes the hidden black clip that fills gaps, unless "gapSrc" names one.
    // `createBlackClip` adds the clip's source to the project and answers it
    // (null when it made none).
    using ClipFactory = std::function<tk::Future<MediaSourcePtr>()>;
    tk::Future<bool> ensureGapSource(const ClipFactory& createBlackClip);

    // ---- segment moves, transitions, clip length ----
    void moveSegment(std::int64_t from, std::int64_t to);
    void moveSegmentTo(std::int64_t index, Micros at);
    void duplicateSegment(std::int64_t index);
    void removeSegment(std::int64_t index);
    void setTransition(std::int64_t cut, const std::optional<ClipTransition>& t, bool history = true);
    // None clears the transitions.
    void setTransitionAll(const std::optional<ClipTransition>& t);
    void setTransitionAll(const ClipTransition& t) { setTransitionAll(std::optional<ClipTransition>(t)); }
    void setClipLength(std::int64_t index, Micros length);

    // ---- keyframes (times are composition ms unless said) ----
    void setKeyframe(const std::string& id, std::int64_t ms, const LayerTransform& transform, bool history = true);
    void setPropKeyframe(const std::string& id, std::int64_t ms, const Keyframe& key, bool history = true);
    void removeKeyframeAt(const std::string& id, std::int64_t ms);
    void removePropKeyframe(const std::string& id, std::int64_t ms, const std::string& prop);
    void clearKeyframes(const std::string& id);
    void clearProp(const std::string& id, const std::string& prop, const LayerFn& keepBase = nullptr);
    // `keyTime` is the key's own time (from the layer start).
    void setKeyframeEase(const std::string& id, std::int64_t keyTime, Ease ease,
                         const std::optional<BezierValues>& bz = std::nullopt);

    // ---- saved styles ----
    void copyStyle(const std::string& id);
    void pasteStyle(const std::vector<std::string>& ids);
    void applyStyle(const std::vector<std::string>& ids, const Json& payload);
    const std::optional<Json>& styleClipboard() const { return styleClipboard_; }

    // ---- lanes ----
    // Answers the new lane's id.
    std::string addTrack(const std::string& kind, std::optional<std::int64_t> at = std::nullopt);
    void moveTrack(const std::string& id, std::int64_t index);
    void setTrackState(const std::string& id, const TrackStatePatch& p);
    void renameTrack(const std::string& id, const std::string& name);
    void removeTrack(const std::string& id);
    // "video" names the main track.
    void setTrackGrade(const std::string& id, const ColorGrade& grade, bool history);
    void setLayerTrack(const std::vector<std::string>& layerIds, const std::string& laneId);
    void applyGradeToTrackLayers(const std::string& layerId, const std::optional<ColorGrade>& grade);
    void setLayerGrade(const std::string& layerId, const std::optional<ColorGrade>& grade, bool history = true);

    // ---- captions (word indexes into the project's word list) ----
    std::vector<CaptionLine> captionBlocks() const;
    std::optional<CaptionLine> captionBlockAt(std::optional<std::int64_t> index) const;
    void deleteCaptionBlock(const CaptionLine& block);
    void mergeCaptionBlockWithNext(const CaptionLine& block);
    void splitCaptionBlock(const CaptionLine& block, std::int64_t k);
    void setCaptionBlockText(const CaptionLine& block, const std::string& text);
    void retimeCaptionBlock(const CaptionLine& block, Micros start, Micros end, bool history = true);
    void toggleCaptionKeyword(std::int64_t index, bool isKeyword);
    void updateCaptionWord(std::int64_t index, const CaptionWordFn& fn, bool history = true);
    void setCaptionLangs(const CaptionLangFn& fn);
    void resetCaptionSplits();

    // ---- work area, markers, settings (composition ms) ----
    void setWorkArea(std::int64_t in, std::int64_t out, bool history = true);
    void setWorkAreaIn(std::int64_t ms);
    void setWorkAreaOut(std::int64_t ms);
    void setLoopWorkArea(bool on);
    void clearWorkArea();
    void toggleMarker(std::int64_t ms, std::int64_t tolMs = 40);
    void clearMarkers();
    void updateSettings(const std::function<EditSettings(const EditSettings&)>& fn, bool history = true);
    void setCompositionMs(std::optional<std::int64_t> ms, bool history = true);
    void setBrand(const BrandSpec& brand);
    // Maps of layer id / media source id to asset id; a null asset is skipped.
    using AssetMap = std::map<std::string, std::optional<std::string>>;
    void setAssets(const AssetMap& layerAssets, const AssetMap& sourceAssets);
    void setAutoSfx(bool on);
    // The main track planned afresh from the loudness cache; gaps and clips of
    // vanished sources do not survive.
    void replanCuts(const CutSettings& cut, bool history = false);
    // Whether anything changed; the edit is one undo step.
    // An AI answer's edit operations (a JSON list) as one step; false when nothing changed.
    // A malformed operation throws FormatError and leaves the project as it was.
    bool applyAiOps(const Json& ops);

    // ---- media import and clips ----
    void setServices(EditorServices s) { services_ = std::move(s); }
    const EditorServices& services() const { return services_; }
    struct DroppedImport {
        std::vector<std::string> fonts;  // families registered
        MediaSourceList media;
    };
    // One undo step for the whole import, appended to the sources current then.
    QCoro::Task<MediaSourceList> importMedia(std::vector<std::string> paths);
    QCoro::Task<DroppedImport> importDropped(std::vector<std::string> paths);
    // PNGs with a longer side of 2048 in the media folder, in input order.
    QCoro::Task<std::vector<std::string>> rasterizeSvgs(std::vector<std::string> paths);
    // The project's thumbnail from its first main-track source, once.
    QCoro::Task<> ensureThumbnail();
    // A 300 s clip of one colour at the project's ratio, short side 720; no undo step.
    QCoro::Task<MediaSourcePtr> createColorClip(Argb colour, bool hidden = false);
    static SegmentPtr clipFor(const MediaSource& source);
    // At segment `index` when given, else at the output time `at`.
    void insertClips(const MediaSourceList& sources, std::optional<Micros> at, std::optional<std::int64_t> index = std::nullopt);
    struct ImageFromSource {
        std::int64_t lengthMs = 4000;
        bool select = true;
        std::optional<std::string> track{};
        double x = 0.5, y = 0.5;
    };
    void addImageFromSource(const MediaSource& source, std::int64_t startMs, const ImageFromSource& o);
    void addImageFromSource(const MediaSource& source, std::int64_t startMs) {
        addImageFromSource(source, startMs, ImageFromSource{});
    }
    struct AudioFromSource {
        std::string role = "music";
        std::optional<std::string> track{};
    };
    void addAudioFromSource(const MediaSource& source, std::int64_t startMs, const AudioFromSource& o);
    void addAudioFromSource(const MediaSource& source, std::int64_t startMs) {
        addAudioFromSource(source, startMs, AudioFromSource{});
    }
    // False when unknown or used by the main track.
    bool removeSource(const std::string& id);
    // The families registered, in input order; one undo step per font.
    QCoro::Task<std::vector<std::string>> importFonts(std::vector<std::string> paths);
    // The gap source as a hidden black colour clip.
    tk::Future<bool> ensureGapSource();

    // A value of this project written outside the editor (rename, info, relink, sync): taken
    // as a commit without an undo step when it is newer than the one shown, so the next save
    // keeps it; an older or identical value (the editor's own earlier writes) is ignored.
    void adoptStored(const ProjectPtr& stored);

    // Before the program ends: a save still waiting out its delay is written now, a write
    // under way is awaited. Completes (true) at once when nothing is pending.
    tk::Future<bool> flushPendingSave();
    // flushPendingSave of every controller alive in the process.
    static std::vector<tk::Future<bool>> flushAllPendingSaves();

    // Cancels both timers and writes the current project straight to the
    // store (not through the list, no upload). Run when the owner goes away.
    void dispose();

private:
    void load();
    void scheduleSave();
    void setS(EditorStatePtr s) { setState(std::move(s)); }
    void commitLayers(LayerList layers, bool history, bool sfx);
    ProjectPtr withExplicitTracks(const ProjectPtr& p) const;
    ProjectPtr withZFromTracks(const ProjectPtr& p) const;
    std::optional<std::vector<std::size_t>> blockIndexes(const CaptionLine& block) const;
    void noteSaveResult(const ProjectPtr& saved, const tk::Future<bool>& f);

    std::string id_;
    EditorStorePtr store_;
    tk::ScopedTask saveTimer_;
    tk::ScopedTask syncTimer_;
    std::size_t historyLimit_ = EditorState::kMaxHistory;
    std::int64_t autosaveSeconds_ = -1;  // below 0: the plain 600 ms rule
    // When the first edit not yet written was made.
    std::optional<tk::Millis> unsavedSince_;
    std::vector<Json> clipboard_;
    std::optional<Json> styleClipboard_;
    // A checkpoint waiting for the first commit that changes the project.
    ProjectPtr checkpointAt_;
    EditorServices services_;
    bool disposed_ = false;
    tk::Subscription storedWatch_;
    // Snapshots this controller handed to the store itself. Their echo from the store is never
    // "a change made elsewhere": a save that lands after an undo would otherwise bring back the
    // state the undo left.
    std::vector<ProjectPtr> ownSaves_;
    void rememberOwnSave(const ProjectPtr& p);
    tk::Future<bool> lastSave_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

using EditorControllerPtr = std::shared_ptr<EditorController>;

// Same document apart from its update time: the test by which a pending
// checkpoint decides that a commit changed the project.
bool sameProjectContent(const Project& a, const Project& b);

// One controller per project id, kept for the whole run.
extern const tk::NotifierProviderFamily<EditorController, std::string> editorProvider;

}  // namespace tessaro
