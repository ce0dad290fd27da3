// The platform tests need an event loop (socket notifiers, timers, D-Bus); one application
// object serves them all. Offscreen, so that test discovery at build time needs no display.
#include <gmock/gmock.h>

#include <QApplication>

int main(int argc, char **argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    ::testing::InitGoogleMock(&argc, argv);
    return RUN_ALL_TESTS();
}
