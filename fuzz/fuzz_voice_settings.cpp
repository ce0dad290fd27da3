// The voice applications' settings files are written by other programs: no bytes may crash the
// property-list readers, the keyed-archive decoder or the microphone and shortcut readers.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "app/services/voice/CodexVoiceShortcut.h"
#include "app/services/voice/VoiceMicrophone.h"
#include "app/services/voice/WisprFlowVoiceShortcut.h"
#include "platform/KeyedArchive.h"
#include "platform/PropertyList.h"

using namespace kestrovane;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char *>(data), size);
    (void)platform::parseXMLPropertyList(bytes);
    (void)platform::parseBinaryPropertyList(bytes);
    (void)platform::decodeKeyedArchiveDictionary(bytes);

    auto names = [](std::string_view uid) -> std::optional<std::string> {
        if (uid.size() % 2 == 0) return std::nullopt;
        return std::string(uid);
    };
    (void)VoiceMicrophone::doubao(bytes, names);
    (void)VoiceMicrophone::wisprFlow(bytes, "default");
    auto resolved = VoiceMicrophone::codex(bytes, std::nullopt, [](std::string_view hash) -> std::optional<VoiceMicrophone> {
        if (hash.size() != 64) std::abort();   // only full hashes are handed on
        return VoiceMicrophone::unavailable();
    });
    (void)resolved;
    auto shortcut = CodexVoiceShortcut::parse(bytes);
    if ((shortcut.kind() == CodexVoiceShortcut::Kind::available) != shortcut.shortcut().has_value()) std::abort();
    (void)WisprFlowVoiceShortcut::parse(bytes);
    return 0;
}
