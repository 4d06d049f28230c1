/*
 * Rounds microseconds with the JSON helper that transitions and fades use.
 */
#include "model/time.h"

#include "model/json.h"

namespace tessaro {

Micros roundMicros(double us) { return json::roundHalfAway(us); }

}  // namespace tessaro
