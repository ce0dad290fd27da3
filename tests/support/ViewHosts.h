#pragma once

// Hosts shared by the view tests: a page in a window-coloured frame, and the root window's
// pictures in both languages. Header-only, for the programs that link the views.
#include <memory>
#include <string>
#include <vector>

#include <QCoreApplication>
#include <QVBoxLayout>
#include <QWidget>

#include "app/views/presentation/AppPreferences.h"
#include "app/views/style/ViewTranslation.h"
#include "support/WidgetTesting.h"

namespace kestrovane::testing {

// Makes `host` a window-coloured frame in `language` and returns the column a page goes in
// (24 px margins). Made before the page, so the page is laid out in that language from the start.
inline QVBoxLayout *pageColumn(QWidget *host, const char *language) {
    ViewTranslation::setLocale(host, language);
    host->setPalette(appearancePalette(false));
    host->setAutoFillBackground(true);
    auto *column = new QVBoxLayout(host);
    column->setContentsMargins(24, 24, 24, 24);
    return column;
}

// Shows a new `View` made from `args` in a host of its own (kept in `hosts`), laid out in
// `language` from the start, and lets it settle.
template <typename View, typename... Args>
std::unique_ptr<View> showPage(std::vector<std::unique_ptr<QWidget>> &hosts, const char *language, QSize size,
                               Args &&...args) {
    QWidget *host = hosts.emplace_back(std::make_unique<QWidget>()).get();
    QVBoxLayout *column = pageColumn(host, language);
    auto view = std::make_unique<View>(std::forward<Args>(args)..., host);
    column->addWidget(view.get());
    host->resize(size);
    host->show();
    for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
    return view;
}

// Photographs `window` as "<name>-en" and "<name>-zh" by switching the display language, and
// checks each time that no page of `root` is wider than its scroll area. Ends in English.
inline void rootScreenshots(QWidget *window, QWidget *root, AppPreferences &preferences, const std::string &name) {
    const auto settle = [] {
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    };
    for (AppLanguage language : {AppLanguage::english, AppLanguage::simplifiedChinese}) {
        preferences.setLanguage(language);
        settle();
        const std::string shot = name + (language == AppLanguage::english ? "-en" : "-zh");
        saveScreenshot(window, shot);
        expectNoSidewaysOverflow(root, shot);
    }
    preferences.setLanguage(AppLanguage::english);
    settle();
}

} // namespace kestrovane::testing
