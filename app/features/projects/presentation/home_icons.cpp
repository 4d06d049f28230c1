/*
 * Turns a Latin-1 icon name into a QIcon through kvIcon.
 */
#include "features/projects/presentation/home_icons.h"

#include "core/ui/kv_icons.h"

namespace tessaro {

QIcon homeIcon(const char* name) { return kvIcon(QString::fromLatin1(name)); }

}  // namespace tessaro
