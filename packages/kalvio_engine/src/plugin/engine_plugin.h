#pragma once

namespace kalvio {

// The engine's version, reported by the plug-in.
const char* engineVersion();

}  // namespace kalvio
