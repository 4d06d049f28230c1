// The icons of the home screen and its sheets, by their Material names.
#pragma once

#include <QIcon>

namespace tessaro {

QIcon homeIcon(const char* name);

}  // namespace tessaro
