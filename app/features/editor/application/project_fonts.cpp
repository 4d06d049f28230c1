/*
 * Turns font files into named families and keeps their list in the project's extra data. An import
 * takes each path through a name made from the file name, a copy made by the repository, a
 * registration with Qt and a commit of the new list. The ensure path starts from the stored list
 * instead and resolves each entry to a file in the media folder. Both meet in registerFont, which
 * shares one process-wide set of loaded families. A font that fails is logged and skipped, and the
 * rest go on.
 */
#include "features/editor/application/project_fonts.h"

#include "core/app_log.h"
#include "features/captions/render/caption_fonts.h"
#include "features/editor/application/editor_controller.h"
#include "features/projects/domain/project_repository.h"

#include <QCoro/QCoroFuture>
#include <QFile>
#include <QFontDatabase>
#include <QRegularExpression>
#include <QString>
#include <QtConcurrent>

#include <filesystem>
#include <set>
#include <stdexcept>

namespace tessaro {

namespace project_fonts_impl {
namespace {

// This set has no lock. The worker that reads the file must not touch it; registerFont uses it
// only before and after that read.
std::set<std::string>& loadedFamilies() {
    static std::set<std::string> families;
    return families;
}

}  // namespace

// Outside the unnamed namespace: the reading coroutine's frame holds these, and a frame of a
// function with external linkage must not carry a member of internal linkage.
struct FontBytes {
    QByteArray data;
    QString error;
};

// Runs on a pool thread and hands a failure back as text, so logging stays with the caller. An
// empty error means the file was opened; whether its bytes are a font is settled later by Qt.
FontBytes readFontFile(const std::string& path) {
    QFile f(QString::fromStdString(path));
    if (!f.open(QIODevice::ReadOnly)) return {{}, f.errorString()};
    return {f.readAll(), {}};
}

}  // namespace project_fonts_impl

using namespace project_fonts_impl;

std::string ProjectFonts::familyOf(const std::string& path) {
    const auto slash = path.rfind('/');
    QString name = QString::fromStdString(slash == std::string::npos ? path : path.substr(slash + 1));
    // The number goes first, while its underscore is still there to match. "7_Open-Sans_.otf"
    // becomes "Open-Sans_.otf", then "Open-Sans_", then "Open Sans " and, once trimmed, "Open
    // Sans".
    static const QRegularExpression copyPrefix(QStringLiteral("^[0-9]+_"));
    name.remove(copyPrefix);
    const auto dot = name.lastIndexOf(u'.');
    // Only the last suffix is cut, so "A.B.ttf" keeps "A.B". A name such as ".ttf" ends up empty,
    // which importFonts turns into an error.
    if (dot >= 0) name.truncate(dot);
    static const QRegularExpression dashes(QStringLiteral("[-_]+"));
    name.replace(dashes, QStringLiteral(" "));
    // Blanks only, as the family names are made of.
    while (name.startsWith(u' ')) name.remove(0, 1);
    while (name.endsWith(u' ')) name.chop(1);
    return name.toStdString();
}

bool ProjectFonts::isRegistered(const std::string& family) { return loadedFamilies().count(family) > 0; }

// Both strings are taken by value because they are used after the suspension, when a caller's
// references could be gone.
QCoro::Task<bool> ProjectFonts::registerFont(std::string family, std::string path) {
    if (isRegistered(family)) co_return true;
    QFuture<FontBytes> reading = QtConcurrent::run(&readFontFile, path);
    const FontBytes bytes = co_await reading;
    std::string error = bytes.error.toStdString();
    if (error.empty()) {
        const int id = QFontDatabase::addApplicationFontFromData(bytes.data);
        const QStringList qtFamilies = id >= 0 ? QFontDatabase::applicationFontFamilies(id) : QStringList();
        if (qtFamilies.isEmpty()) {
            error = "not a font the loader accepts";
        } else {
            // Qt knows the font by the name inside the file, which can differ from the one made
            // from the file name, so the two are tied here. Of several families in one file, the
            // first is used.
            CaptionFonts::addAlias(QString::fromStdString(family), qtFamilies.front());
            loadedFamilies().insert(family);
            co_return true;
        }
    }
    AppLog::write("font load failed (" + path + "): " + error);
    co_return false;
}

ProjectPtr ProjectFonts::withFont(const ProjectPtr& project, const std::string& family, const std::string& path) {
    Json list = Json::array();
    auto it = project->extra().find("fonts");
    if (it != project->extra().end() && it->is_array()) {
        for (const auto& e : *it) {
            if (!e.is_object()) continue;
            auto f = e.find("family");
            // Dropping the old entry keeps a family listed once, with the new one last: A, B with
            // a new A gives B, A. Objects without a text family are kept, while entries that are
            // not objects are lost.
            if (f != e.end() && f->is_string() && f->get<std::string>() == family) continue;
            list.push_back(e);
        }
    }
    list.push_back(Json{{"family", family}, {"path", path}});
    Json extra = project->extra();
    extra["fonts"] = std::move(list);
    return project->withExtra(std::move(extra));
}

std::vector<std::string> ProjectFonts::families(const Project& project) {
    std::vector<std::string> out;
    auto it = project.extra().find("fonts");
    if (it == project.extra().end() || !it->is_array()) return out;
    for (const auto& e : *it) {
        if (!e.is_object()) continue;
        auto f = e.find("family");
        if (f != e.end() && f->is_string()) out.push_back(f->get<std::string>());
    }
    return out;
}

std::optional<std::string> ProjectFonts::resolveInMedia(const std::string& path, const std::string& mediaDir) {
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::path dir = fs::weakly_canonical(mediaDir, ec);
    if (ec || dir.empty()) return std::nullopt;
    const fs::path listed = fs::weakly_canonical(path, ec);
    // Both sides are canonical, so ".." and links are resolved before the folders are compared.
    // With the folder /p/media, "/p/media/../x.ttf" becomes /p/x.ttf, fails the test and is then
    // looked up as /p/media/x.ttf. A file in a subfolder fails it too, since the direct parent
    // must match.
    if (!ec && listed.parent_path() == dir && fs::is_regular_file(listed, ec)) return listed.string();
    const fs::path name = fs::path(path).filename();
    if (name.empty() || name == "." || name == "..") return std::nullopt;
    const fs::path local = dir / name;
    if (fs::is_regular_file(local, ec)) return local.string();
    return std::nullopt;
}

QCoro::Task<> ProjectFonts::ensure(ProjectPtr project, std::string mediaDir) {
    if (!project) co_return;
    auto it = project->extra().find("fonts");
    if (it == project->extra().end() || !it->is_array()) co_return;
    const Json list = *it;
    for (const auto& e : list) {
        if (!e.is_object()) continue;
        auto f = e.find("family");
        auto p = e.find("path");
        if (f == e.end() || !f->is_string() || p == e.end() || !p->is_string()) continue;
        const std::string family = f->get<std::string>();
        const std::string listed = p->get<std::string>();
        const std::optional<std::string> file = resolveInMedia(listed, mediaDir);
        if (!file) {
            AppLog::write("font load failed (" + listed + "): no such file in the project's media folder");
            continue;
        }
        co_await registerFont(family, *file);
    }
}

// ---------------------------------------------------------------- controller

QCoro::Task<std::vector<std::string>> EditorController::importFonts(std::vector<std::string> paths) {
    std::vector<std::string> out;
    // The controller may be destroyed during an await, so the id and the repository are copied up
    // front and this weak pointer tells whether members may still be used.
    std::weak_ptr<bool> alive = alive_;
    const std::string projectId = id_;
    auto repo = services_.repository;
    for (const std::string& path : paths) {
        try {
            const std::string family = ProjectFonts::familyOf(path);
            if (family.empty()) throw std::runtime_error("the file name gives no family name");
            if (!repo) throw std::runtime_error("no project store");
            const std::string copy = co_await repo->importMedia(projectId, path);
            const bool ok = co_await ProjectFonts::registerFont(family, copy);
            if (!ok) continue;
            // The expiry test must come first, as state() itself needs a living controller.
            if (alive.expired() || !state()) continue;
            // The project is read again after the awaits, so edits made while the file was copied
            // and loaded are not overwritten.
            commit(ProjectFonts::withFont(state()->project(), family, copy));
            out.push_back(family);
        } catch (const std::exception& e) {
            AppLog::write("font import failed (" + path + "): " + e.what());
        }
    }
    co_return out;
}

}  // namespace tessaro
