// prefs.json as the preference store opens it, then the first write after the load.
#include "core/prefs/key_value_store.h"

#include <QTemporaryDir>

#include <cstdint>
#include <fstream>

namespace {
// Both statics are made on the first call and kept for the rest of the process, so every input
// works in the same folder.
const std::filesystem::path& folder() {
    static QTemporaryDir dir;
    static const std::filesystem::path path = dir.path().toStdString();
    return path;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tessaro;
    const auto file = folder() / "prefs.json";
    // A file of this name left by an earlier input must not carry over into this run.
    std::filesystem::remove(folder() / "prefs.json.bad");
    // The stream is a temporary, closed at the end of this statement, so the bytes are in the file
    // before the store opens it.
    std::ofstream(file, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(data),
                                                                 static_cast<std::streamsize>(size));
    KeyValueStore store(file);
    for (const auto& key : store.keys()) (void)store.get(key);
    store.setString("pref.fuzz", "written");
    return 0;
}
