/*
 * Hands out one shared empty preference map, built on the first call.
 */
#include "core/prefs/pref.h"

namespace tessaro {

PrefMap emptyPrefMap() {
    static const PrefMap empty = std::make_shared<const std::map<std::string, PrefValue, std::less<>>>();
    return empty;
}

}  // namespace tessaro
