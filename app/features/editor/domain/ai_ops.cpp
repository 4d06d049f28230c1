#include "features/editor/domain/ai_ops.h"

#include "features/editor/application/editor_controller.h"

#include <QString>
#include <QStringList>
#include <cmath>
#include <unordered_set>

namespace tessaro {

namespace {

// The operation's kind: "op", or "type" when "op" is missing or null.
std::optional<std::string> aiOpKind(const Json& op) {
    const Json* v = json::find(op, "op");
    if (!v) v = json::find(op, "type");
    if (v && v->is_string()) return v->get<std::string>();
    return std::nullopt;
}

// An object field that defaults to {} when missing; another type fails.
Json aiOpObject(const Json& op, const char* key) {
    const Json* v = json::readObject(op, key);
    return v ? *v : Json::object();
}

void aiSetAlong(Json& obj, const std::vector<std::string>& pieces, std::size_t at, const Json& value) {
    const std::string& key = pieces[at];
    if (at + 1 == pieces.size()) {
        obj[key] = value;
        return;
    }
    Json inner = obj.contains(key) && obj[key].is_object() ? obj[key] : Json::object();
    aiSetAlong(inner, pieces, at + 1, value);
    obj[key] = std::move(inner);
}

std::int64_t aiRoundMs(const Json& v, const char* what) { return json::asRounded(v, what); }

Timeline aiTrim(const Timeline& timeline, std::int64_t s, std::optional<std::int64_t> e) {
    Timeline tl = timeline.splitAt(fromMs(s));
    if (e) tl = tl.splitAt(fromMs(*e));
    const std::vector<SegmentPtr> segments = tl.segments();
    std::int64_t m = 0;
    for (std::size_t i = 0; i < segments.size(); ++i) {
        const Segment& seg = *segments[i];
        if (!seg.enabled()) continue;
        const Micros len = seg.speed() == 1 ? seg.length()
                                            : static_cast<Micros>(std::llround(double(seg.length()) / seg.speed()));
        const std::int64_t t = m + len / 1000;
        if (t <= s + 1 || (e && m >= *e - 1)) tl = tl.toggle(std::int64_t(i));
        m = t;
    }
    return tl;
}

}  // namespace

AiOpsResult applyAiOps(const ProjectPtr& project, const Json& ops) {
    ProjectPtr current = project;
    std::optional<std::string> lastTouched;
    if (!ops.is_array()) return {project, std::nullopt};

    for (const Json& op : ops) {
        if (!op.is_object()) continue;
        const std::optional<std::string> kind = aiOpKind(op);
        if (!kind) continue;

        if (*kind == "add_layer" || *kind == "add_effect") {
            Json obj = aiOpObject(op, "layer");
            const Json* id = json::find(obj, "id");
            bool fresh = !id;
            if (id && id->is_string() && current->layer(id->get<std::string>())) fresh = true;
            if (fresh) obj["id"] = newLayerId();
            LayerPtr layer = Layer::fromJson(obj);
            LayerList layers = current->layers();
            layers.push_back(layer);
            current = current->copyWith({.layers = std::move(layers)});
            lastTouched = layer->id();
        } else if (*kind == "update_layer") {
            const std::optional<std::string> id = json::readOptString(op, "id");
            const Json patch = aiOpObject(op, "patch");
            if (!id) continue;
            LayerPtr found = current->layer(*id);
            if (!found) continue;
            Json merged = deepMerge(found->toJson(), patch);
            merged["id"] = *id;
            LayerPtr updated = Layer::fromJson(merged);
            LayerList layers = current->layers();
            for (LayerPtr& l : layers) {
                if (l->id() == *id) l = updated;
            }
            current = current->copyWith({.layers = std::move(layers)});
            lastTouched = *id;
        } else if (*kind == "remove_layer") {
            const std::optional<std::string> id = json::readOptString(op, "id");
            LayerList layers;
            for (const LayerPtr& l : current->layers()) {
                if (!id || l->id() != *id) layers.push_back(l);
            }
            current = current->copyWith({.layers = std::move(layers)});
        } else if (*kind == "set_setting") {
            const std::string path = json::readString(op, "path");
            std::vector<std::string> pieces;
            for (const QString& p : QString::fromStdString(path).split('.', Qt::SkipEmptyParts)) {
                pieces.push_back(p.toStdString());
            }
            if (pieces.empty()) continue;
            const Json* v = op.contains("value") ? &op["value"] : nullptr;
            Json settings = current->settings().toJson();
            aiSetAlong(settings, pieces, 0, v ? *v : Json(nullptr));
            current = current->copyWith({.settings = EditSettings::fromJson(settings)});
        } else if (*kind == "split") {
            const Json* at = json::find(op, "at_ms");
            if (!at) continue;
            const std::int64_t ms = aiRoundMs(*at, "at_ms");
            current = current->copyWith({.timeline = current->timeline().splitAt(fromMs(ms))});
        } else if (*kind == "trim") {
            const Json* sv = json::find(op, "s");
            const Json* ev = json::find(op, "e");
            const std::int64_t s = sv ? aiRoundMs(*sv, "s") : 0;
            std::optional<std::int64_t> e;
            if (ev) e = aiRoundMs(*ev, "e");
            current = current->copyWith({.timeline = aiTrim(current->timeline(), s, e)});
        }
    }
    return {current, lastTouched};
}

}  // namespace tessaro
