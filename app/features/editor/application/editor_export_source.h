// The export sheet's project: the open editor's for one project id.
#pragma once

#include "features/export/application/export_project_source.h"

#include <string>

namespace tk {
class ProviderContainer;
}

namespace tessaro {

// Reads and watches the editor of `projectId` while one is open; none open: no project and
// nothing to watch (the watch is asked once, as the sheet opens).
ExportProjectSource editorExportSource(tk::ProviderContainer& container, std::string projectId);

}  // namespace tessaro
