// Any bytes: decoding never crashes, and whatever decodes encodes and decodes back to itself.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "app/model/DeviceHistory.h"

using namespace kestrovane;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    auto decoded = DeviceHistory::decode(std::string_view(reinterpret_cast<const char *>(data), size));
    if (decoded.form == DeviceHistory::Form::unreadable) return 0;
    auto again = DeviceHistory::decode(decoded.history.encode());
    if (again.form != DeviceHistory::Form::current || again.history != decoded.history) std::abort();
    return 0;
}
