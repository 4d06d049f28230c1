#pragma once

class QApplication;

namespace runner {

// Names the application and registers the plug-ins and host channels that App
// talks to, before App's entry point runs.
void setUpHost(QApplication& app);

}  // namespace runner
