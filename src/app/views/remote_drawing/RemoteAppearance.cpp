/*
 * Decides how the remote is drawn and what its keys and model are called, from three facts: the
 * identified generation, whether a remote is connected, and a preview generation for when neither
 * settles it. style() reduces them to two looks, and the key list and key names follow from it.
 * modelTitle() instead reads the identification directly, so it never presents a mere preview as
 * the user's model.
 */
#include "app/views/remote_drawing/RemoteAppearance.h"

#include "app/model/AppModel.h"
#include "app/views/presentation/AppPresentation.h"

#include "core/LocalizedMessage.h"

namespace kestrovane {

namespace {

constexpr std::string_view separator = " · ";

// The generation's name up to the first separator: "第二代 · Lightning" -> "第二代".
std::string generationName(const LocalizedMessage &message) {
    // Translation comes first, so the cut applies to the displayed language. A name without the
    // separator, such as "第一代", is kept whole.
    std::string text = tr(message);
    if (auto at = text.find(separator); at != std::string::npos) text.resize(at);
    return text;
}

} // namespace

RemoteAppearance::Style RemoteAppearance::style() const {
    // A connected remote of unknown generation is one of the newer ones far more often.
    if (!identified && isConnected) return Style::modern;
    // The preview counts only while nothing is identified and nothing is connected. For example, a
    // disconnected remote with preview third gives modern, while an identified first generation
    // wins over any preview.
    Generation shown = identified.value_or(preview);
    return shown == Generation::first ? Style::first : Style::modern;
}

std::vector<RemoteButton> RemoteAppearance::tableButtons() const {
    std::vector<RemoteButton> buttons{RemoteButton::back,     RemoteButton::tv,         RemoteButton::playPause,
                                      RemoteButton::volumeUp, RemoteButton::volumeDown, RemoteButton::mute};
    // Removes the last entry, so mute must stay at the end of the list above.
    if (style() == Style::first) buttons.pop_back();   // the first generation has no mute key
    return buttons;
}

std::string RemoteAppearance::title(RemoteButton button) const {
    const bool first = style() == Style::first;
    switch (button) {
    case RemoteButton::tv: return "TV / Home";
    case RemoteButton::siri: return first ? tr(msg("正面 Siri")) : tr(msg("侧边 Siri"));
    case RemoteButton::back: return first ? std::string("MENU") : tr(msg("返回"));
    case RemoteButton::center: return tr(msg("中央确认"));
    case RemoteButton::volumeUp: return tr(msg("音量 +"));
    case RemoteButton::volumeDown: return tr(msg("音量 −"));
    case RemoteButton::playPause:
    case RemoteButton::mute: return button.title();
    }
    // Reached by any button without a case of its own, which keeps its general name.
    return button.title();
}

std::string RemoteAppearance::modelTitle() const {
    const std::string prefix = "Siri Remote · ";
    // Identification is tested before the connection, so a known model keeps its name while
    // disconnected. An identified second generation reads "Siri Remote · 第二代" in Chinese.
    if (identified) {
        switch (*identified) {
        case Generation::first: return prefix + generationName(msg("第一代"));
        case Generation::second: return prefix + generationName(msg("第二代 · Lightning"));
        case Generation::third: return prefix + generationName(msg("第三代 · USB-C"));
        }
    }
    if (isConnected) return prefix + tr(msg("型号待确认"));
    return "Siri Remote";
}

// The second and third generations share one entry because style() draws them alike.
std::string RemoteAppearance::pickerTitle(Generation generation) {
    return generation == Generation::first ? tr(msg("第一代")) : tr(msg("第二 / 三代"));
}

// Must match what title() returns for the back key, so that instructions name the key as the
// drawing labels it.
std::string RemoteAppearance::pairingButtonTitle() const {
    return style() == Style::first ? std::string("MENU") : tr(msg("返回"));
}

RemoteAppearance RemoteAppearance::of(const AppModel &model, const AppPresentation &presentation) {
    RemoteAppearance appearance;
    appearance.identified = model.identifiedRemoteGeneration();
    appearance.isConnected = model.connected();
    // Uses the same fallback order as the setup page's derive(): the user's choice, the last
    // remote, then the first generation. Change both together, or the page and the drawing may
    // name the key differently.
    appearance.preview = presentation.previewRemoteGeneration().value_or(
        model.lastRemoteGeneration().value_or(Generation::first));
    return appearance;
}

} // namespace kestrovane
