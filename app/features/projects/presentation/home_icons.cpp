#include "features/projects/presentation/home_icons.h"

namespace tessaro {

QIcon homeIcon(const char*) { return QIcon(); }

}  // namespace tessaro
