#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/services/remote/SiriRemoteIdentity.h"
#include "core/RemoteButton.h"

namespace kestrovane {

class AppModel;
class AppPresentation;

// Which of the two remote designs the views draw and name, and the names that follow from it.
// Every view builds it from the same three inputs, so they always agree on the design shown.
// Texts are rendered in the active language.
struct RemoteAppearance {
    using Generation = SiriRemoteIdentity::Generation;

    // `first`: A1513 / A1962 (MENU key, front Siri key, no mute); `modern`: second and third
    // generations (back key, side Siri key, mute).
    enum class Style : uint8_t { first, modern };

    std::optional<Generation> identified;   // generation identified for the remote in use
    bool isConnected = false;
    Generation preview = Generation::first; // shown while nothing is identified

    // The one way every view builds it: the identified generation, else the picked preview,
    // else the last remote's generation, else the first design.
    static RemoteAppearance of(const AppModel &model, const AppPresentation &presentation);

    Style style() const;
    // The mapping table's rows in display order; Siri and the centre key are never listed.
    std::vector<RemoteButton> tableButtons() const;
    std::string title(RemoteButton button) const;
    // Looks only at `identified` and `isConnected`, never at the preview.
    std::string modelTitle() const;
    static std::string pickerTitle(Generation generation);
    // The back key's name in the pairing key combination.
    std::string pairingButtonTitle() const;

    friend bool operator==(const RemoteAppearance &, const RemoteAppearance &) = default;
};

} // namespace kestrovane
