// The floor for a start: a ten-line Qt Widgets program that shows a window of the settings
// window's size, started by the process benchmark side by side with the program.
#include <QApplication>
#include <QLabel>

int main(int argc, char **argv) {
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("kestrovane-floor"));
    QLabel window(QStringLiteral("Kestrovane"));
    window.setFixedSize(960, 680);
    window.show();
    return QApplication::exec();
}
