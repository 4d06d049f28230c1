// Ids made from the wall clock ("m", "i", "a" + decimal microseconds; "trk_",
// "sty_" + base-36 microseconds). Two ids asked for within one microsecond
// (a fast multi-file import) would be equal, so an instant already handed out
// in this run moves on by one microsecond; the form stays the same.
#pragma once

#include <cstdint>
#include <string>

namespace tessaro {

// Microseconds since the epoch, strictly above every value handed out before.
std::uint64_t uniqueMicros();

// "m" + decimal microseconds.
std::string newSourceId();
// "i" / "a" + decimal microseconds.
std::string newImageLayerId();
std::string newAudioLayerId();
// "trk_" / "sty_" + base-36 microseconds.
std::string newTrackId();
std::string newStyleId();

}  // namespace tessaro
