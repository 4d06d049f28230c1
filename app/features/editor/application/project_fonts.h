// Fonts that travel with a project: font files dropped into the editor are
// copied into the project's media folder, registered with Qt under a family
// name made from the file name, and listed in the project's extra "fonts"
// ([{"family", "path"}]) so they are registered again when it opens.
//
// A family is registered at most once per run; the first file registered
// under a name serves it for the rest of the run.
#pragma once

#include "model/project.h"

#include <QCoro/QCoroTask>

#include <optional>
#include <string>
#include <vector>

namespace tessaro {

struct ProjectFonts {
    // "42_My_Font--Bold.ttf" -> "My Font Bold".
    static std::string familyOf(const std::string& path);
    // True once the family is loaded (at once when it already is); failures
    // are logged "font load failed (<path>): <error>" and answer false.
    static QCoro::Task<bool> registerFont(std::string family, std::string path);
    static bool isRegistered(const std::string& family);
    static ProjectPtr withFont(const ProjectPtr& project, const std::string& family, const std::string& path);
    // Registers every listed font, one after the other. Only files inside
    // `mediaDir` are read: a listed path that is missing or lies elsewhere
    // (a moved project, a package opened on another machine, a crafted
    // document) is looked up by its file name in `mediaDir`.
    static QCoro::Task<> ensure(ProjectPtr project, std::string mediaDir);
    static std::vector<std::string> families(const Project& project);

    // The file a listed path stands for inside the media folder, or none.
    static std::optional<std::string> resolveInMedia(const std::string& path, const std::string& mediaDir);
};

}  // namespace tessaro
