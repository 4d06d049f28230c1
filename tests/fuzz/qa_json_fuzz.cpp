// qa.json as the automation hooks read it at start-up.
#include "model/json.h"
#include "core/qa_hooks.h"

#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tessaro;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    try {
        const QaHooks hooks = QaHooks::fromJson(json::parseDocument(text));
        (void)hooks;
    } catch (const std::exception&) {
    }
    return 0;
}
