// project.json as the store reads it: any text either reads as a project that writes
// back and reads again to the same document, or fails with an exception.
#include "model/json.h"
#include "model/project.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tessaro;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    ProjectPtr project;
    try {
        const Json doc = json::parseDocument(text);
        if (!doc.is_object()) return 0;
        project = Project::fromJson(doc);
    } catch (const std::exception&) {
        return 0;
    }
    const Json written = project->toJson();
    const ProjectPtr again = Project::fromJson(json::parseDocument(written.dump()));
    if (again->toJson() != written) std::abort();
    return 0;
}
