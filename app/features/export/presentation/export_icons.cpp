/*
 * Fetches an icon from the shared set by its Latin-1 name.
 */
#include "features/export/presentation/export_icons.h"

#include "core/ui/kv_icons.h"

namespace tessaro {

QIcon exportIcon(const char* name) { return kvIcon(QString::fromLatin1(name)); }

}  // namespace tessaro
