// Opening ".tessaro" packages (busy overlay, refusal messages, relinking) and the sheets
// that export a package and edit a project's metadata.
#pragma once

#include "features/projects/application/package_flow.h"
#include "model/project.h"
#include "features/projects/domain/project_repository.h"
#include "toolkit/router/router.h"
#include "toolkit/state/provider.h"

#include <QCoro/QCoroTask>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tessaro {

class HomeField;
class KvSheet;

// The project info form: seven fields over the metadata it was built from.
class MetaForm : public QWidget {
public:
    explicit MetaForm(ProjectMeta meta, QWidget* parent = nullptr);
    ProjectMeta value() const;
    HomeField* field(const char* key) const;

private:
    ProjectMeta meta_;
    HomeField *title_, *author_, *version_, *description_, *tags_, *rights_, *date_;
};

// Saves a changed project; awaited where the next step needs it on disk.
using ProjectSave = std::function<QCoro::Task<>(ProjectPtr)>;

// A label over the dimmed window that takes every click while work runs; no nested event loop.
void showBusyOverlay(QWidget* context, const QString& label);
void hideBusyOverlay(QWidget* context);

// A one-button message sheet; completes when it closes.
QCoro::Task<> showMessageSheet(QWidget* context, QString title, QString text);

// Imports the package into a new project (or shows why not), records it among the recent
// files, relinks missing media and pushes the editor or processing route.
QCoro::Task<> openPackageFile(QWidget* context, tk::ProviderContainer& container, tk::Router& router, std::string path);
QCoro::Task<> pickAndOpenPackage(QWidget* context, tk::ProviderContainer& container, tk::Router& router);

// The relinked project, or none when closed without relinking. The save finishes (and is
// reported when it fails) before the result is given.
QCoro::Task<ProjectPtr> showRelinkSheet(QWidget* context, std::shared_ptr<ProjectRepository> repo, ProjectPtr project,
                                        std::vector<MissingMedia> missing, ProjectSave onSave, bool opening = false);

// `save` receives the project with the edited metadata (not awaited).
KvSheet* showPackageExportSheet(QWidget* context, ProjectPtr project, std::function<void(ProjectPtr)> save);
KvSheet* showProjectInfoSheet(QWidget* context, ProjectPtr project, std::function<void(ProjectPtr)> save);

}  // namespace tessaro
