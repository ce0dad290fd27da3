#include "app/views/style/ViewTranslation.h"

#include <QApplication>
#include <QEvent>
#include <QVariant>
#include <QWidget>

namespace kestrovane {

namespace {
constexpr const char *localeProperty = "kestrovaneLocale";
}

ViewTranslation::ViewTranslation(const QWidget *widget) {
    for (const QWidget *at = widget; at != nullptr; at = at->parentWidget()) {
        // The locale is only ever a dynamic property: looking at those first spares a search of
        // every declared property of every ancestor each time a label is set.
        if (!at->dynamicPropertyNames().contains(localeProperty)) continue;
        QVariant value = at->property(localeProperty);
        if (value.isValid()) {
            language_ = languageForLocale(value.toString().toStdString());
            return;
        }
    }
}

std::optional<AppLanguage> ViewTranslation::languageForLocale(std::string_view identifier) {
    return AppLanguages::fromRawValue(identifier);
}

AppLanguage ViewTranslation::language() const {
    if (!language_) return AppLocalization::currentLanguage();
    // "system" names the system's language, which the user's choice of another does not change.
    if (*language_ == AppLanguage::system) return AppLocalization::systemLanguage();
    return *language_;
}

QString ViewTranslation::operator()(const LocalizedMessage &message) const {
    return QString::fromStdString(AppLocalization::render(message, language()));
}

void ViewTranslation::setLocale(QWidget *widget, const QString &identifier) {
    widget->setProperty(localeProperty, identifier);
    QEvent change(QEvent::LanguageChange);
    QCoreApplication::sendEvent(widget, &change);
}

void ViewTranslation::announceLanguageChange() {
    // QApplication passes it on to every top-level window, and each widget to its children.
    QEvent change(QEvent::LanguageChange);
    QCoreApplication::sendEvent(QCoreApplication::instance(), &change);
}

} // namespace kestrovane
