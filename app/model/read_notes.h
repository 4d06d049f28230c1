// Where the document's readers report a part they set aside (kept as stored, not understood).
// The model sits below the application log, so the log installs itself here when the
// program loads; without a sink the notes are dropped.
#pragma once

#include <string_view>

namespace tessaro {

using ReadNoteSink = void (*)(std::string_view message);

void setReadNoteSink(ReadNoteSink sink);
void readNote(std::string_view message);

}  // namespace tessaro
