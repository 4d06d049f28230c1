/*
 * Gives the engine's version as a constant string with static lifetime.
 */
#include "plugin/engine_plugin.h"

namespace kalvio {

const char* engineVersion() { return "0.1.0"; }

}  // namespace kalvio
