#pragma once

// App's entry point, called by the host once the application object exists and
// its plug-ins are registered. Returns the event loop's exit code.
extern "C" __attribute__((visibility("default"))) int tessaro_app_main(int argc, char** argv);
