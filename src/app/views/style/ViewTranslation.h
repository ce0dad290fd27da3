#pragma once

#include <optional>
#include <string_view>

#include <QString>

#include "core/LocalizedMessage.h"

class QWidget;

namespace kestrovane {

// Every view's translator. A view renders in the language of its environment: the locale
// identifier set on it or on one of its ancestors (setLocale) when that is exactly "system",
// "en" or "zh-Hans", otherwise the active language. Previews and screenshots pin a language
// this way; the running program sets none, so its views follow the display language.
class ViewTranslation {
public:
    // Reads the environment of `widget` now; a later change needs a new translation.
    explicit ViewTranslation(const QWidget *widget);
    explicit ViewTranslation(std::optional<AppLanguage> language = std::nullopt) : language_(language) {}

    QString operator()(const LocalizedMessage &message) const;
    // The language texts come out in: never `system`, which resolves to the system's language.
    AppLanguage language() const;

    static std::optional<AppLanguage> languageForLocale(std::string_view identifier);
    // Sets the environment locale of `widget` and everything inside it.
    static void setLocale(QWidget *widget, const QString &identifier);
    // Tells every window that the display language changed: each widget receives a
    // QEvent::LanguageChange (in changeEvent) and renders its texts again.
    static void announceLanguageChange();

private:
    std::optional<AppLanguage> language_;
};

} // namespace kestrovane
