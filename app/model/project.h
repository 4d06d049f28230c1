// The whole editable document: media sources, the main track, caption words,
// settings, processing stage, thumbnail, subject-tracking samples, overlay
// layers, brand kit, lanes and the top-level keys this program does not read.
//
// A project is an immutable node held by `ProjectPtr`. Copies share every list
// and map they do not change, so an undo history of snapshots costs pointers.
#pragma once

#include "model/json.h"
#include "model/brand_spec.h"
#include "model/caption.h"
#include "model/edit_settings.h"
#include "model/media_source.h"
#include "model/timeline.h"
#include "model/lanes.h"
#include "model/layer.h"
#include "model/project_meta.h"
#include "toolkit/base/date_time.h"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace tessaro {

class Project;
using ProjectPtr = std::shared_ptr<const Project>;

enum class ProjectStage { imported, processing, ready };
inline constexpr std::array<json::EnumName<ProjectStage>, 3> kProjectStageNames{{
    {"imported", ProjectStage::imported},
    {"processing", ProjectStage::processing},
    {"ready", ProjectStage::ready}}};

// Samples of the subject tracker per media source id, in document order.
using SubjectTracks = std::vector<std::pair<std::string, std::vector<double>>>;

// A document written by a newer version of the program.
class UnsupportedProjectVersion : public std::runtime_error {
public:
    static constexpr std::int64_t kSupported = 2;
    explicit UnsupportedProjectVersion(std::int64_t version);
    std::int64_t version() const { return version_; }

private:
    std::int64_t version_;
};

class Project : public std::enable_shared_from_this<Project> {
public:
    struct Fields {
        std::string id{};
        std::string name{};
        tk::DateTime createdAt = tk::DateTime::now();
        tk::DateTime updatedAt = tk::DateTime::now();
        MediaSourceList sources{};
        Timeline timeline{};
        CaptionWords captions{};
        EditSettings settings{};
        ProjectStage stage = ProjectStage::ready;
        std::optional<std::string> thumbnailPath{};
        SubjectTracks subjectTracks{};
        LayerList layers{};
        std::optional<BrandSpec> brand{};
        TrackSpecList tracks{};
        Json extra = Json::object();
    };
    static ProjectPtr make(Fields f);

    const std::string& id() const { return id_; }
    const std::string& name() const { return name_; }
    const tk::DateTime& createdAt() const { return createdAt_; }
    const tk::DateTime& updatedAt() const { return updatedAt_; }
    const MediaSourceList& sources() const { return *sources_; }
    const Timeline& timeline() const { return timeline_; }
    // Shared word nodes; copies of the project share the list.
    const CaptionWords& captions() const { return captions_; }
    const EditSettings& settings() const { return *settings_; }
    ProjectStage stage() const { return stage_; }
    const std::optional<std::string>& thumbnailPath() const { return thumbnailPath_; }
    const SubjectTracks& subjectTracks() const { return *subjectTracks_; }
    const LayerList& layers() const { return *layers_; }
    // The brand kit, shared between copies of the project.
    const std::optional<BrandSpec>& brand() const { return *brand_; }
    // The explicit lanes (stored under "lanes").
    const TrackSpecList& tracks() const { return *tracks_; }
    const Json& extra() const { return *extra_; }

    struct Patch {
        std::optional<BrandSpec> brand{};
        std::optional<CaptionWords> captions{};
        std::optional<Json> extra{};
        std::optional<LayerList> layers{};
        std::optional<std::string> name{};
        std::optional<EditSettings> settings{};
        std::optional<MediaSourceList> sources{};
        std::optional<ProjectStage> stage{};
        std::optional<SubjectTracks> subjectTracks{};
        std::optional<std::string> thumbnailPath{};
        std::optional<Timeline> timeline{};
        std::optional<TrackSpecList> tracks{};
        std::optional<tk::DateTime> updatedAt{};
    };
    // id and createdAt are kept; updatedAt is the given time, else now.
    // brand and thumbnailPath can be set here, never cleared.
    ProjectPtr copyWith(const Patch& p) const;
    ProjectPtr withExtra(Json extra) const;

    LayerPtr layer(std::string_view id) const;
    MediaSourcePtr source(std::string_view id) const;
    // The layers to draw: layers of inactive lanes come back hidden.
    LayerList renderLayers() const;
    TrackLayout trackLayout() const;

    // Metadata with the project's name and creation time as fallbacks.
    ProjectMeta meta() const;
    // Stores the metadata and renames the project to its trimmed title
    // (unless that is blank).
    ProjectPtr withMeta(const ProjectMeta& meta) const;

    // UnsupportedProjectVersion for a version above 2; FormatError for any
    // other unreadable document.
    static ProjectPtr fromJson(const Json& obj);
    Json toJson() const;

    explicit Project(Fields f);
    Project& operator=(const Project&) = delete;

private:
    // Copies share every list with the original.
    Project(const Project&) = default;

    std::string id_;
    std::string name_;
    tk::DateTime createdAt_;
    tk::DateTime updatedAt_;
    std::shared_ptr<const MediaSourceList> sources_;
    Timeline timeline_;
    CaptionWords captions_;
    std::shared_ptr<const EditSettings> settings_;
    ProjectStage stage_;
    std::optional<std::string> thumbnailPath_;
    std::shared_ptr<const SubjectTracks> subjectTracks_;
    std::shared_ptr<const LayerList> layers_;
    std::shared_ptr<const std::optional<BrandSpec>> brand_;
    std::shared_ptr<const TrackSpecList> tracks_;
    std::shared_ptr<const Json> extra_;
};

}  // namespace tessaro
