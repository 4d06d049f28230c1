#include "model/read_notes.h"

namespace tessaro {

namespace {
// Constant-initialised, so a sink set from another library's start-up code is never overwritten.
ReadNoteSink readNoteSink = nullptr;
}  // namespace

void setReadNoteSink(ReadNoteSink sink) { readNoteSink = sink; }

void readNote(std::string_view message) {
    if (readNoteSink) readNoteSink(message);
}

}  // namespace tessaro
