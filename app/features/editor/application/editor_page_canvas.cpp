/*
 * Turns gestures on the canvas into calls on the editor controller, the player and the page.
 * canvasWiring returns one bundle of callbacks that refer to the page model and its controller, so
 * the bundle must not outlive them. The transform and resize callbacks also keep the time t by
 * value and need a new bundle when the preview moves. Callbacks that depend on a layer's state
 * look it up by id when they run, because the project may have changed since the bundle was built.
 * Dropped and drawn items become new layers or clips placed from the playhead.
 */
#include "features/editor/application/editor_page_canvas.h"

#include <QString>
#include <QRegularExpression>
#include <QStringList>
#include <algorithm>

#include "core/ui/haptics.h"
#include "features/editor/application/editor_media.h"
#include "features/editor/application/editor_page_model.h"
#include "features/catalog/domain/shape_vocabulary.h"
#include "model/keywords.h"
#include "model/lanes.h"

namespace tessaro {

namespace editor_page_canvas_impl {
namespace {

// Goes through QString so that letters outside ASCII are lowered too, which a byte-wise lowering
// of UTF-8 would miss.
std::string lower(const std::string& s) { return QString::fromStdString(s).toLower().toStdString(); }

// Splits at runs of white space, line breaks included, and yields no empty words. The index given
// to editorToggledKeywords counts these words.
std::vector<std::string> wordsOf(const std::string& text) {
    std::vector<std::string> out;
    for (const QString& w : QString::fromStdString(text).split(QRegularExpression("\\s+"), Qt::SkipEmptyParts))
        out.push_back(w.toStdString());
    return out;
}

// A new image layer with the canvas's common values.
LayerPtr newImage(std::int64_t start, std::int64_t len, ImageLayer::Fields f) {
    // These three values win over whatever the caller put into the fields.
    f.rot = 0;
    f.opacity = 1;
    f.blend = "normal";
    return ImageLayer::make({.id = newLayerId(), .start = start, .end = start + len}, std::move(f));
}

TextAnim popFade() {
    TextAnim a;
    a.inId = "pop";
    a.outId = "fade";
    a.loopId = "none";
    a.dur = 350;
    return a;
}

}  // namespace
}  // namespace editor_page_canvas_impl

using namespace editor_page_canvas_impl;

// Switches one word on or off. Switching off removes every keyword that contains the word, phrases
// included: with "big sale" as a keyword, toggling Sale takes the whole phrase away.
std::optional<KeywordList> editorToggledKeywords(const TextLayer& layer, std::size_t index) {
    const auto words = wordsOf(layer.text());
    // The text can have become shorter since the canvas counted its words, so an index past the
    // end changes nothing.
    if (index >= words.size()) return std::nullopt;
    const std::string w = cleanKeywordWord(words[index]);
    if (w.empty()) return std::nullopt;
    const std::string lw = lower(w);
    // Both sides are cleaned and lowered before comparing, so upper or lower case makes no
    // difference.
    auto matches = [&](const KeywordRef& k) {
        for (const auto& part : wordsOf(lower(k->text())))
            if (lower(cleanKeywordWord(part)) == lw) return true;
        return false;
    };
    const KeywordList& now = layer.style().keywords;
    KeywordList next;
    for (const auto& k : now)
        if (!matches(k)) next.push_back(k);
    // An unchanged size means that no keyword matched, so the word was off and is added now, in
    // the case the text has.
    if (next.size() == now.size()) next.push_back(KeywordSpec::make(w));
    return next;
}

EditorCanvasWiring EditorPageModel::canvasWiring(std::int64_t t) {
    EditorCanvasWiring w;
    EditorController& c = ctl_;
    // The slot of a new layer: `len` ms from the playhead, pulled back to end with the main track.
    auto slot = [this](std::int64_t len) {
        const auto p = project();
        const std::int64_t at = playheadMs();
        const std::int64_t total = p ? toMs(p->timeline().duration()) : 0;
        // On a main track of 10000 ms with the playhead at 8000, a 4000 ms layer starts at 6000.
        // On a track of 3000 ms the result would be -1000 and is raised to 0; with an empty track
        // the playhead is used as it is.
        return std::max<std::int64_t>(0, total > 0 ? std::min(at, total - len) : at);
    };
    w.onSelect = [this](const std::string& id) { selectLayer(id); };
    w.onSelectAdditive = [&c](const std::string& id) { c.selectLayer(id, true); };
    w.onEdit = [this](const std::string& id) { editLayer(id); };
    w.onEditText = [this](const std::string& id) {
        selectLayer(id);
        setOpenTool(EditorTool::text);
    };
    // A tap beside the layers first clears a layer selection; only with none selected does it
    // start or stop playback.
    w.onEmptyTap = [this] {
        const auto s = ctl_.state();
        if (s && s->selectedLayer())
            ctl_.selectLayer(std::nullopt);
        else
            player_.toggle();
    };
    w.onUnlock = [this](const std::string& id) {
        const auto p = project();
        const LayerPtr l = p ? p->layer(id) : nullptr;
        if (!l) return;
        Haptics::tap();
        // The layer and the track it lies on are locked separately, and either lock may be the one
        // in the way, so one unlock gesture releases both.
        if (l->locked()) ctl_.setLocked({id}, false);
        const auto track = TrackLayout::of(p->tracks(), p->layers()).trackOf(*l);
        if (track && track->locked) ctl_.setTrackState(track->id, {.locked = false});
    };
    w.onContextMenu = [this](QPointF at, std::optional<std::string> id) {
        if (timelineMenu) timelineMenu(at, std::nullopt, std::move(id));
    };
    w.onToggleKeyword = [&c](const std::string& id, std::size_t index) {
        c.updateLayer(id, [index](const LayerPtr& l) -> LayerPtr {
            const TextLayer* text = l->asText();
            // Returning the layer it was given is how the edit says that nothing changes: for a
            // layer that is not text, or a word that cannot be toggled.
            if (!text) return l;
            auto next = editorToggledKeywords(*text, index);
            if (!next) return l;
            TextStyleSpec style = text->style();
            style.keywords = *next;
            return text->copyWith({.style = style});
        });
    };
    w.onDuplicate = [&c](const std::string& id) { c.duplicateLayer(id); };
    w.onGestureStart = [&c] { c.checkpoint(); };
    w.onTransform = [this, t](const std::string& id, const LayerTransform& tr) {
        const auto p = project();
        const LayerPtr l = p ? p->layer(id) : nullptr;
        if (!l || l->locked()) return;
        // The end is exclusive: for a layer from 1000 to 4000, t = 4000 is already outside and the
        // drag changes the base values.
        if (animates(l->keyframes(), "transform") && l->start() <= t && t < l->end()) {
            ctl_.setKeyframe(id, t, tr, false);
            return;
        }
        ctl_.updateLayer(id, [tr](const LayerPtr& x) -> LayerPtr {
            if (auto* a = x->asText()) return a->copyWith({.x = tr.x, .y = tr.y, .scale = tr.scale, .rot = tr.rot, .opacity = tr.opacity});
            if (auto* b = x->asImage()) return b->copyWith({.x = tr.x, .y = tr.y, .scale = tr.scale, .rot = tr.rot, .opacity = tr.opacity});
            return x;
        }, false);
    };
    // Scale and stretch are stored separately: each goes into a keyframe if the layer animates
    // that property and t lies inside it, else into the layer itself. One drag can therefore write
    // a keyframe for one and a plain value for the other.
    w.onResize = [this, t](const std::string& id, double scale, double stretch) {
        const auto p = project();
        const LayerPtr l = p ? p->layer(id) : nullptr;
        if (!l || l->locked()) return;
        const bool inside = l->start() <= t && t < l->end();
        LayerTransform base;
        if (auto* a = l->asText()) base = a->base();
        if (auto* b = l->asImage()) base = b->base();
        if (animates(l->keyframes(), "transform") && inside) {
            // A transform keyframe holds position, rotation and opacity as well, so the values in
            // force at t are worked out first and only the scale is replaced; starting from the
            // base would make the layer jump. Evaluation counts from the layer's start: start 1000
            // and t 2500 give 1500.
            LayerTransform at = evaluateKeyframes(l->keyframes(), base, double(t - l->start()));
            at.scale = scale;
            ctl_.setKeyframe(id, t, at, false);
        } else {
            ctl_.updateLayer(id, [scale](const LayerPtr& x) -> LayerPtr {
                if (auto* a = x->asText()) return a->copyWith({.scale = scale});
                if (auto* b = x->asImage()) return b->copyWith({.scale = scale});
                return x;
            }, false);
        }
        if (animates(l->keyframes(), "stretch") && inside) {
            Keyframe k;
            k.t = t;
            k.ease = Ease::easeInOut;
            k.props.set("stretch", stretch);
            ctl_.setPropKeyframe(id, t, k, false);
        } else {
            ctl_.updateLayer(id, [stretch](const LayerPtr& x) { return x->withStretch(stretch); }, false);
        }
    };
    w.onMoveOthers = [&c](const std::vector<std::string>& ids, double dx, double dy) { c.nudge(ids, dx, dy, false); };
    w.onMediaDrop = [this, slot](const MediaDrag& drag, double x, double y) {
        const auto p = project();
        if (!p) return;
        const MediaSource* src = nullptr;
        for (const auto& s : p->sources())
            if (s->id == drag.sourceId) src = s.get();
        // The source may have been removed from the project since the drag began.
        if (!src) return;
        // A sound has no place on the canvas, so the drop point is ignored.
        if (MediaSourceUi::isAudio(*src)) {
            ctl_.addAudioFromSource(*src, playheadMs());
            Haptics::medium();
            return;
        }
        // Asked before the video case because a still movie is of kind "video" too, yet should
        // land as a picture. A colour clip has no image behind it and goes to the main track.
        std::optional<std::string> image = MediaSourceUi::stillImage(*src);
        if (!image && src->kind == "image") image = src->path;
        if (!image) {
            // A video goes where the media panel puts it: on the main track at the playhead.
            ctl_.insertClips({std::make_shared<const MediaSource>(*src)}, player_.position());
            return;
        }
        ImageLayer::Fields f{.path = *image, .x = x, .y = y, .scale = 0.45, .anim = popFade()};
        ctl_.addLayer(newImage(slot(4000), 4000, f));
        Haptics::medium();
    };
    w.onShapeDrop = [this, slot](const std::string& kind, const Json& params, double x, double y) {
        ShapeSpec shape;
        shape.kind = kind;
        shape.fill = 0xFFFFD60A;
        shape.stroke = 0xFFFFFFFF;
        shape.strokeWidth = 0;
        shape.aspect = shapeDefaultAspect(kind);
        shape.radius = 0.18;
        shape.gradAngle = 90;
        // The library shape's own parameters (a star's points, an arrow's head) travel with the drag.
        if (params.is_object()) {
            PropMap own;
            // Only numeric parameters are taken over; other JSON values are skipped, as set
            // receives a double here.
            for (const auto& [key, value] : params.items())
                if (value.is_number()) own.set(key, value.get<double>());
            shape.params = std::make_shared<const PropMap>(std::move(own));
        }
        ImageLayer::Fields f{.x = x, .y = y, .scale = kind == "line" ? 0.5 : 0.28, .anim = popFade()};
        f.shape = shape;
        ctl_.addLayer(newImage(slot(3000), 3000, f));
        Haptics::medium();
    };
    w.onDrawingFinished = [this, slot](const ShapeSpec& shape, double x, double y, double scale) {
        // A finished drawing must stay as it was drawn, so it gets no entrance, exit or loop,
        // unlike dropped shapes.
        TextAnim none;
        none.inId = "none";
        none.outId = "none";
        none.loopId = "none";
        none.dur = 0;
        ImageLayer::Fields f{.x = x, .y = y, .scale = scale, .anim = none};
        f.shape = shape;
        // Only a shape of kind "path" is selected after drawing.
        ctl_.addLayer(newImage(slot(3000), 3000, f), {.select = shape.kind == "path"});
        Haptics::medium();
    };
    w.onShapeEdited = [&c](const std::string& id, const ShapeSpec& shape) {
        c.updateLayer(id, [shape](const LayerPtr& x) -> LayerPtr {
            if (auto* b = x->asImage()) return b->copyWith({.shape = shape});
            return x;
        }, false);
    };
    return w;
}

}  // namespace tessaro
