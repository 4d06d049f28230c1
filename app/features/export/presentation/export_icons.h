// The icons of the export screens, by their Material names.
#pragma once

#include <QIcon>

namespace tessaro {

QIcon exportIcon(const char* name);

}  // namespace tessaro
