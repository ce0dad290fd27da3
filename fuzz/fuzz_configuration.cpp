// Any bytes: decoding never crashes, and whatever decodes encodes and decodes back to itself.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/ConfigurationJSON.h"

using namespace kestrovane;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    auto decoded = ConfigurationJSON::decode(std::string_view(reinterpret_cast<const char *>(data), size));
    if (!decoded) {
        (void)decoded.error().description();
        return 0;
    }
    auto encoded = ConfigurationJSON::encode(*decoded);
    if (!encoded) std::abort();   // a decoded configuration is always writable
    auto again = ConfigurationJSON::decode(*encoded);
    if (!again || *again != *decoded) std::abort();
    if (ConfigurationJSON::encode(*again) != encoded) std::abort();
    return 0;
}
