// The project the export sheet exports: the open editor's (null while it has none) and a watch
// on its changes. The editor makes it (editorExportSource); without one the sheet has no project.
#pragma once

#include "model/project.h"
#include "toolkit/async/subscription.h"

#include <functional>

namespace tessaro {

struct ExportProjectSource {
    std::function<ProjectPtr()> current;
    std::function<tk::Subscription(std::function<void()>)> watch;
};

}  // namespace tessaro
