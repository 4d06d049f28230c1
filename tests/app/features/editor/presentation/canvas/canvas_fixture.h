/*
 * Builds small layers and projects for the canvas tests and records what the canvas sends back.
 * The layer builders share common() for identity, time span and stacking order, and project()
 * wraps their results. Recorder turns each canvas callback into a line of text, in order of
 * arrival, and keeps exact numbers beside it for transforms, resizes and nudges. Its callbacks,
 * like the haptic sink, point back at the object that made them, so that object must outlive their
 * use.
 */
#pragma once

#include "core/ui/haptics.h"
#include "features/editor/application/layer_canvas_logic.h"
#include "toolkit/async/fake_scheduler.h"

#include <QStringList>

#include <memory>
#include <string>

namespace tessaro::canvas_testing {

// The defaults give a span of 0 to 5000 ms. Further JSON keys go in through extra, such as
// {"locked": true} for a locked layer.
inline Layer::Common common(std::string id, std::int64_t start = 0, std::int64_t end = 5000, std::int64_t z = 0,
                            Json extra = Json::object()) {
    Layer::Common c;
    c.id = std::move(id);
    c.start = start;
    c.end = end;
    c.z = z;
    c.extra = std::make_shared<const Json>(std::move(extra));
    return c;
}

inline LayerPtr shape(std::string id, double x, double y, double scale, std::int64_t z = 0,
                      Json extra = Json::object(), std::string kind = "rect") {
    ImageLayer::Fields f;
    ShapeSpec s;
    s.kind = std::move(kind);
    s.fill = 0xFFFF0000;
    s.aspect = 1;
    f.shape = s;
    f.x = x;
    f.y = y;
    f.scale = scale;
    // Entry and exit animations are switched off here and in the builders below, so that they do
    // not disturb the positions a test measures.
    f.anim = TextAnim{.inId = "none", .outId = "none"};
    return ImageLayer::make(common(std::move(id), 0, 5000, z, std::move(extra)), std::move(f));
}

inline LayerPtr emoji(std::string id, double x, double y, double scale, std::int64_t z = 0) {
    ImageLayer::Fields f;
    f.emoji = "⭐";
    f.x = x;
    f.y = y;
    f.scale = scale;
    f.anim = TextAnim{.inId = "none", .outId = "none"};
    return ImageLayer::make(common(std::move(id), 0, 5000, z), std::move(f));
}

inline LayerPtr text(std::string id, std::string body, double x, double y, std::int64_t z = 0,
                     Json extra = Json::object()) {
    TextLayer::Fields f;
    f.text = std::move(body);
    f.x = x;
    f.y = y;
    f.anim = TextAnim{.inId = "none", .outId = "none"};
    return TextLayer::make(common(std::move(id), 0, 5000, z, std::move(extra)), std::move(f));
}

inline ProjectPtr project(LayerList layers, TrackSpecList tracks = {}) {
    return Project::make({.id = "p", .name = "Canvas", .layers = std::move(layers), .tracks = std::move(tracks)});
}

// Every callback writes one line; drags and taps are checked by what they sent.
struct Recorder {
    QStringList calls;
    std::vector<std::pair<LayerId, LayerTransform>> transforms;
    std::vector<std::tuple<LayerId, double, double>> resizes;
    std::vector<std::pair<double, double>> nudges;
    int checkpoints = 0;

    LayerCanvasProps props(ProjectPtr p, std::optional<LayerId> selected = std::nullopt,
                           std::vector<LayerId> multi = {}, std::int64_t timeMs = 1000) {
        // Makes a callback for events that carry only a layer id. The label is captured by value
        // because the callback outlives this call; line("edit") writes "edit:title" for the layer
        // "title".
        auto line = [this](QString what) { return [this, what](const LayerId& id) { calls << what + ":" + QString::fromStdString(id); }; };
        LayerCanvasProps pr;
        pr.onDuplicate = line("duplicate");
        pr.onUnlock = line("unlock");
        pr.onEdit = line("edit");
        // The line holds only the id; the two numbers go to resizes, where a test can compare them
        // with a tolerance.
        pr.onResize = [this](const LayerId& id, double s, double st) {
            resizes.emplace_back(id, s, st);
            calls << "resize:" + QString::fromStdString(id);
        };
        // The drop position is part of the line: a star dropped at 0.5 and 0.25 reads
        // "dropShape:star:0.5:0.25".
        pr.onDropShape = [this](const ShapeDrag& d, double fx, double fy) {
            calls << QString("dropShape:%1:%2:%3").arg(QString::fromStdString(d.kind)).arg(fx).arg(fy);
        };
        pr.onDropMedia = [this](const MediaDrag& d, double fx, double fy) {
            calls << QString("dropMedia:%1:%2:%3").arg(QString::fromStdString(d.sourceId)).arg(fx).arg(fy);
        };
        pr.multi = std::move(multi);
        pr.onToggleSelect = line("toggle");
        // A group move is one call and one line, with the ids joined as in "nudge:a,b"; the
        // distances are kept in nudges.
        pr.onNudge = [this](const std::vector<LayerId>& ids, double dx, double dy) {
            QStringList names;
            for (const auto& id : ids) names << QString::fromStdString(id);
            nudges.emplace_back(dx, dy);
            calls << "nudge:" + names.join(",");
        };
        pr.onKeyword = [this](const LayerId& id, int w) { calls << QString("keyword:%1:%2").arg(QString::fromStdString(id)).arg(w); };
        pr.onContextMenu = [this](QPoint, const std::optional<LayerId>& id) {
            // A menu opened away from any layer is written as "menu:-".
            calls << "menu:" + QString::fromStdString(id.value_or("-"));
        };
        pr.project = std::move(p);
        pr.timeMs = timeMs;
        pr.selectedLayer = std::move(selected);
        pr.onSelect = line("select");
        pr.onTransform = [this](const LayerId& id, const LayerTransform& t) {
            transforms.emplace_back(id, t);
            calls << "transform:" + QString::fromStdString(id);
        };
        // Also written to calls, so a test can check that the checkpoint came before the first
        // transform and not only that it was sent.
        pr.onCheckpoint = [this] {
            ++checkpoints;
            calls << "checkpoint";
        };
        pr.onEmptyTap = [this] { calls << "empty"; };
        pr.onEditText = line("editText");
        return pr;
    }
};

// Counts haptic clicks for the life of the test.
struct HapticCount {
    int taps = 0, lights = 0, mediums = 0;
    HapticCount() {
        Haptics::setSink([this](HapticKind k) {
            if (k == HapticKind::selection) ++taps;
            if (k == HapticKind::light) ++lights;
            if (k == HapticKind::medium) ++mediums;
        });
    }
    // The sink captures this object, so it is cleared before the counters go away.
    ~HapticCount() { Haptics::setSink(nullptr); }
};

}  // namespace tessaro::canvas_testing
