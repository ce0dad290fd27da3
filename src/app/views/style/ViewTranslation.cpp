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
    return language_ ? *language_ : AppLocalization::currentLanguage();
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
