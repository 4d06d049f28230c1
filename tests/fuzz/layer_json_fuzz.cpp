// One layer's JSON (also what the editor round-trips to change a layer's id or asset):
// a layer that reads writes back to JSON that reads to the same layer JSON.
#include "model/json.h"
#include "model/layer.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tessaro;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    LayerPtr layer;
    try {
        layer = Layer::fromJson(json::parseDocument(text));
    } catch (const std::exception&) {
        return 0;
    }
    const Json written = layer->toJson();
    const LayerPtr again = Layer::fromJson(json::parseDocument(written.dump()));
    if (again->toJson() != written) std::abort();
    return 0;
}
