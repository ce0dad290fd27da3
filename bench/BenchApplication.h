#pragma once

#include <QApplication>

namespace kestrovane::bench {

// The drawings need a GUI application (fonts, the offscreen platform): one for the whole
// benchmark program, made by whichever benchmark needs it first.
inline void ensureApplication() {
    static int argc = 1;
    static char name[] = "kestrovane_bench";
    static char *argv[] = {name, nullptr};
    if (QCoreApplication::instance() != nullptr) return;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    new QApplication(argc, argv);
}

} // namespace kestrovane::bench
