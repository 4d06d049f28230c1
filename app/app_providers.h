// Application-wide providers that belong to no one feature.
#pragma once

#include "toolkit/state/provider.h"

namespace tessaro {

// --- Media engine ---------------------------------------------------------


// --- Analysis caches of the editor ----------------------------------------


// --- Services chosen by settings ------------------------------------------


}  // namespace tessaro
