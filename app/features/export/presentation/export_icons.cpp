#include "features/export/presentation/export_icons.h"

namespace tessaro {

QIcon exportIcon(const char* /*name*/) { return QIcon(); }

}  // namespace tessaro
