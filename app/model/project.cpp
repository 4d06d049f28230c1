/*
 * Holds a whole project as an unchangeable value: it is built from Fields or JSON, edited through
 * copyWith and written back by toJson. Large parts sit behind shared pointers to const, so a copy
 * shares what the patch does not replace. Keys unknown to fromJson travel in extra, which also
 * stores the project's "meta" object, and toJson writes the known fields over them. Reading is
 * strict about identity, times, sources and layers but lenient about brand, lanes and subject
 * tracks.
 */
#include "model/project.h"

#include "model/read_notes.h"

#include <array>
#include <cmath>
#include <limits>

namespace tessaro {

namespace {

const Json& projectOrNull(const Json* v) {
    // Static, so the returned reference stays valid when there is no value to point to.
    static const Json null;
    return v ? *v : null;
}


tk::DateTime requireTime(const Json& obj, const char* key) {
    const std::string text = json::requireString(obj, key);
    if (auto t = tk::DateTime::tryParse(text)) return *t;
    throw FormatError(std::string("\"") + key + "\" is not a date-time: " + text);
}

// The document version: absent is 1; a real number is truncated.
std::int64_t versionOf(const Json& obj) {
    const Json* v = json::find(obj, "v");
    if (!v) return 1;
    if (json::isInteger(*v)) return v->get<std::int64_t>();
    // An unsigned number that was not accepted as an integer above counts as the highest version,
    // which fromJson then refuses.
    if (v->is_number_unsigned()) return std::numeric_limits<std::int64_t>::max();
    const double d = json::asNumber(*v, "v");
    // Converting a double outside the 64-bit range is undefined, so large values are capped first;
    // 9.2e18 lies just below the limit of about 9.22e18. In range, 2.9 becomes 2.
    if (d >= 9.2e18) return std::numeric_limits<std::int64_t>::max();
    if (d <= -9.2e18) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(std::trunc(d));
}

// Keys listed here are kept out of extra. A key that toJson writes only sometimes must be listed,
// or its old value would return from extra after the field was emptied.
constexpr std::array<std::string_view, 16> kKnownKeys{
    "v",      "id",    "name",  "createdAt", "updatedAt", "sources", "timeline", "captions",
    "settings", "stage", "thumb", "tracks",    "layers",    "brand",   "lanes",    "by"};

}  // namespace

UnsupportedProjectVersion::UnsupportedProjectVersion(std::int64_t version)
    : std::runtime_error("Project format v" + std::to_string(version) + " is newer than this app (v" +
                         std::to_string(kSupported) + ")."),
      version_(version) {}

// extra is forced to be an object, because meta, withMeta and toJson look up or set keys in it.
Project::Project(Fields f)
    : id_(std::move(f.id)),
      name_(std::move(f.name)),
      createdAt_(f.createdAt),
      updatedAt_(f.updatedAt),
      sources_(std::make_shared<const MediaSourceList>(std::move(f.sources))),
      timeline_(std::move(f.timeline)),
      captions_(std::move(f.captions)),
      settings_(std::make_shared<const EditSettings>(std::move(f.settings))),
      stage_(f.stage),
      thumbnailPath_(std::move(f.thumbnailPath)),
      subjectTracks_(std::make_shared<const SubjectTracks>(std::move(f.subjectTracks))),
      layers_(std::make_shared<const LayerList>(std::move(f.layers))),
      brand_(std::make_shared<const std::optional<BrandSpec>>(std::move(f.brand))),
      tracks_(std::make_shared<const TrackSpecList>(std::move(f.tracks))),
      extra_(std::make_shared<const Json>(f.extra.is_object() ? std::move(f.extra) : Json::object())) {}

ProjectPtr Project::make(Fields f) { return std::make_shared<const Project>(std::move(f)); }

ProjectPtr Project::copyWith(const Patch& p) const {
    // Copies the pointers, not the lists behind them; the lines below swap in new parts only where
    // the patch has one. The object can be changed until it is returned as a pointer to const.
    std::shared_ptr<Project> c(new Project(*this));
    if (p.brand) c->brand_ = std::make_shared<const std::optional<BrandSpec>>(*p.brand);
    if (p.captions) c->captions_ = *p.captions;
    if (p.extra) c->extra_ = std::make_shared<const Json>(p.extra->is_object() ? *p.extra : Json::object());
    if (p.layers) c->layers_ = std::make_shared<const LayerList>(*p.layers);
    if (p.name) c->name_ = *p.name;
    if (p.settings) c->settings_ = std::make_shared<const EditSettings>(*p.settings);
    if (p.sources) c->sources_ = std::make_shared<const MediaSourceList>(*p.sources);
    if (p.stage) c->stage_ = *p.stage;
    if (p.subjectTracks) c->subjectTracks_ = std::make_shared<const SubjectTracks>(*p.subjectTracks);
    if (p.thumbnailPath) c->thumbnailPath_ = p.thumbnailPath;
    if (p.timeline) c->timeline_ = *p.timeline;
    if (p.tracks) c->tracks_ = std::make_shared<const TrackSpecList>(*p.tracks);
    // A copy counts as an edit and gets the current time unless the patch brings its own, so
    // withExtra and withMeta also move updatedAt.
    c->updatedAt_ = p.updatedAt ? *p.updatedAt : tk::DateTime::now();
    return c;
}

ProjectPtr Project::withExtra(Json extra) const { return copyWith({.extra = std::move(extra)}); }

LayerPtr Project::layer(std::string_view id) const {
    for (const auto& l : *layers_) {
        if (l->id() == id) return l;
    }
    return nullptr;
}

MediaSourcePtr Project::source(std::string_view id) const {
    for (const auto& s : *sources_) {
        if (s->id == id) return s;
    }
    return nullptr;
}

TrackLayout Project::trackLayout() const { return TrackLayout::of(*tracks_, *layers_); }

LayerList Project::renderLayers() const {
    if (tracks_->empty()) return *layers_;
    const TrackLayout layout = trackLayout();
    LayerList out;
    out.reserve(layers_->size());
    for (const auto& l : *layers_) {
        // An inactive layer is replaced by a hidden copy, not dropped, so the result has the same
        // length and order as the project's own layers, which stay unchanged.
        if (layout.isActive(*l) || l->hidden()) out.push_back(l);
        else out.push_back(l->withMeta({.hidden = true}));
    }
    return out;
}

ProjectMeta Project::meta() const {
    const Json* m = json::tolerantObject(*extra_, "meta");
    ProjectMeta meta = ProjectMeta::fromJson(projectOrNull(m));
    // Name and creation time stand in for a missing title and date. They are filled in on each
    // call and enter extra only if the caller passes the result to withMeta.
    if (meta.title.empty()) meta.title = name_;
    if (!meta.date) meta.date = createdAt_;
    return meta;
}

ProjectPtr Project::withMeta(const ProjectMeta& meta) const {
    const std::string title = json::trimmedAscii(meta.title);
    Json e = *extra_;
    e["meta"] = meta.toJson();
    // The trimmed title also becomes the project name, while a blank one leaves the name alone.
    // The meta object itself is stored with the title as given.
    return copyWith({.extra = std::move(e), .name = title.empty() ? name_ : title});
}

ProjectPtr Project::fromJson(const Json& obj) {
    json::requireObject(obj, "project");
    const std::int64_t version = versionOf(obj);
    // Checked before any other field, so a newer document is reported as such and not as a broken
    // field.
    if (version > UnsupportedProjectVersion::kSupported) throw UnsupportedProjectVersion(version);

    Fields f;
    f.id = json::requireString(obj, "id");
    f.name = json::readString(obj, "name", "");
    f.createdAt = requireTime(obj, "createdAt");
    f.updatedAt = requireTime(obj, "updatedAt");
    if (const Json* list = json::readList(obj, "sources")) {
        // An entry that cannot be read here fails the whole load, as with layers below; a lane
        // that cannot be read is merely skipped.
        for (const Json& s : *list) f.sources.push_back(MediaSource::fromJson(json::requireObject(s, "source")));
    }
    if (const Json* list = json::readList(obj, "timeline")) f.timeline = Timeline::fromJson(*list);
    if (const Json* list = json::readList(obj, "captions")) f.captions = CaptionWords::fromJson(*list);
    if (const Json* s = json::tolerantObject(obj, "settings")) f.settings = EditSettings::fromJson(*s);
    f.stage = json::tolerantEnum(obj, "stage", kProjectStageNames, ProjectStage::ready);
    f.thumbnailPath = json::readOptString(obj, "thumb");
    // Mind the names: the JSON key "tracks" holds the subject tracks, lists of numbers by key,
    // while "lanes" holds what this class calls tracks_.
    if (const Json* tracks = json::tolerantObject(obj, "tracks")) {
        for (auto it = tracks->begin(); it != tracks->end(); ++it) {
            if (!it->is_array()) continue;
            std::vector<double> samples;
            for (const Json& v : *it) {
                // Entries that are not numbers are left out, so later samples move up.
                if (json::isNumber(v)) samples.push_back(v.get<double>());
            }
            f.subjectTracks.emplace_back(it.key(), std::move(samples));
        }
    }
    if (const Json* list = json::readList(obj, "layers")) {
        f.layers.reserve(list->size());
        for (const Json& l : *list) f.layers.push_back(Layer::fromJson(json::requireObject(l, "layer")));
    }
    // A kit this program cannot read must not cost the whole project: it opens
    // without one and the stored value is written back as it was.
    Json unreadableBrand;
    if (const Json* b = json::tolerantObject(obj, "brand")) {
        try {
            f.brand = BrandSpec::fromJson(*b);
        } catch (const FormatError& e) {
            readNote("project " + f.id + ": brand kit unreadable (" + e.what() + ")");
            unreadableBrand = *b;
        }
    }
    if (const Json* list = json::readList(obj, "lanes")) {
        for (const Json& t : *list) {
            if (auto spec = TrackSpec::fromJson(t)) f.tracks.push_back(std::make_shared<const TrackSpec>(std::move(*spec)));
        }
    }
    f.extra = json::extraKeys(obj, std::span<const std::string_view>(kKnownKeys));
    // Must follow extraKeys, which assigns extra anew and leaves "brand" out as a known key. On
    // saving, a kit set in the meantime overwrites this stored value.
    if (!unreadableBrand.is_null()) f.extra["brand"] = std::move(unreadableBrand);
    return make(std::move(f));
}

Json Project::toJson() const {
    // extra goes in first so that the project's own fields win over any key of the same name.
    Json o = json::objectFrom(*extra_);
    o["v"] = UnsupportedProjectVersion::kSupported;
    o["id"] = id_;
    o["name"] = name_;
    o["createdAt"] = createdAt_.toIso8601String();
    o["updatedAt"] = updatedAt_.toIso8601String();
    Json sources = Json::array();
    for (const auto& s : *sources_) sources.push_back(s->toJson());
    o["sources"] = std::move(sources);
    o["timeline"] = timeline_.toJson();
    o["captions"] = captions_.toJson();
    o["settings"] = settings_->toJson();
    o["stage"] = json::enumToName(stage_, kProjectStageNames);
    if (thumbnailPath_) o["thumb"] = *thumbnailPath_;
    Json tracks = Json::object();
    for (const auto& [key, samples] : *subjectTracks_) {
        Json list = Json::array();
        for (double v : samples) list.push_back(json::number(v));
        tracks[key] = std::move(list);
    }
    o["tracks"] = std::move(tracks);
    Json layers = Json::array();
    for (const auto& l : *layers_) layers.push_back(l->toJson());
    o["layers"] = std::move(layers);
    // When there is no kit, the key is not touched, which lets an unreadable one kept in extra
    // pass through.
    if (*brand_) o["brand"] = (*brand_)->toJson();
    if (!tracks_->empty()) {
        Json lanes = Json::array();
        for (const auto& t : *tracks_) lanes.push_back(t->toJson());
        o["lanes"] = std::move(lanes);
    }
    // A known key that fromJson does not use: the value read is dropped and this one is written on
    // each save.
    o["by"] = "app";
    return o;
}

}  // namespace tessaro
