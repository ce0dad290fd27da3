/*
 * Builds the settings window and the About window from plain widgets. The settings window decides
 * little itself: closing, the gear button and losing focus are passed on through callbacks, which
 * may be unset. Its position is written to the store when it moves while visible and when it
 * hides, and is read back by `restoreFrame`. The geometry decisions come from the shell rules, and
 * this code only applies the resulting top-left corner.
 */
#include "app/shell/SettingsWindow.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScreen>
#include <QKeyEvent>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/shell/ShellRules.h"
#include "app/views/style/KRLabel.h"
#include "app/views/style/KRStyle.h"
#include "app/views/style/ViewTranslation.h"
#include "platform/Defaults.h"

namespace kestrovane {

namespace {

constexpr const char *frameKey = "KestrovaneSettings";

// The gear: our symbol in the text colour, drawn when painted so it follows the appearance.
class SymbolButton final : public QToolButton {
public:
    // Reachable with Tab, but a click does not take the focus from the view in use.
    explicit SymbolButton(QString symbol) : symbol_(std::move(symbol)) {
        setFixedSize(32, 32);
        setAutoRaise(true);
        setFocusPolicy(Qt::TabFocus);
    }

protected:
    void paintEvent(QPaintEvent *event) override {
        QToolButton::paintEvent(event);
        QPainter painter(this);
        // Drawn over the button's own painting, which supplies the hover and pressed look. The
        // 20-pixel symbol in the 32-pixel button gets a margin of 6 on each side, and the device
        // ratio keeps it sharp on scaled screens.
        QPixmap glyph = KR::symbol(symbol_, 20, KR::primaryText(palette()), devicePixelRatioF());
        painter.drawPixmap((width() - 20) / 2, (height() - 20) / 2, glyph);
    }

private:
    QString symbol_;
};

class Toolbar final : public QWidget {
public:
    Toolbar() { setFixedHeight(SettingsWindow::toolbarHeight); }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        painter.fillRect(rect(), KR::surface.resolve(palette()));
        // The dividing line takes the lowest row of the toolbar's own height, so it adds nothing
        // to the layout.
        painter.fillRect(0, height() - 1, width(), 1, KR::line.resolve(palette()));
    }
};

// The primary screen comes first because a lost window is centred on the first entry. With no
// screens the list is empty and the window stays where it is.
std::vector<QRect> availableScreens() {
    std::vector<QRect> screens;
    QScreen *primary = QGuiApplication::primaryScreen();
    if (primary != nullptr) screens.push_back(primary->availableGeometry());
    for (QScreen *screen : QGuiApplication::screens()) {
        if (screen != primary) screens.push_back(screen->availableGeometry());
    }
    return screens;
}

} // namespace

// The customised hints name only a title and a close button, which leaves out minimise and
// maximise. The store is not owned and may be null, in which case no position is kept.
SettingsWindow::SettingsWindow(platform::Defaults *frameStore, QWidget *parent)
    : QWidget(parent, Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint),
      frameStore_(frameStore) {
    setWindowTitle(QStringLiteral("Kestrovane"));
    setFixedSize(ShellRules::windowWidth, ShellRules::windowHeight);
    setAutoFillBackground(true);
    QPalette surface = palette();
    surface.setColor(QPalette::Window, KR::background.resolve(surface));
    setPalette(surface);

    layout_ = new QVBoxLayout(this);
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(0);
    toolbar_ = new Toolbar;
    auto *bar = new QHBoxLayout(toolbar_);
    bar->setContentsMargins(14, 6, 10, 6);
    bar->setSpacing(8);
    auto *icon = new QLabel;
    icon->setPixmap(KR::applicationIcon(30, devicePixelRatioF()));
    bar->addWidget(icon);
    auto *brand = new KRLabel(KR::sectionFont());
    brand->setPlain(QStringLiteral("Kestrovane"));
    brand->setAccessibleName(QStringLiteral("Kestrovane"));
    bar->addWidget(brand);
    bar->addStretch(1);
    auto *gear = new SymbolButton("gearshape");
    // The callback is looked up at each click, so it can be set after construction.
    QObject::connect(gear, &QToolButton::clicked, this, [this] {
        if (onPreferences) onPreferences();
    });
    preferences_ = gear;
    bar->addWidget(gear);
    layout_->addWidget(toolbar_);
    // Holds index 1 of the layout, below the toolbar at index 0; `setRootView` relies on this
    // order.
    layout_->addStretch(1);
    // Needs `preferences_` to be set, as it writes the button's tooltip and accessible name.
    retranslate();
}

// Takes ownership of the view through the layout. The previous view is deleted at once, so
// pointers to it end here, and the view already shown must not be passed again.
void SettingsWindow::setRootView(QWidget *view) {
    if (rootView_ != nullptr) delete rootView_;
    rootView_ = view;
    delete layout_->takeAt(1);   // the placeholder stretch, or the previous view's item
    layout_->addWidget(view, 1);
}

void SettingsWindow::retranslate() {
    const QString text = ViewTranslation(this)(msg("设置"));
    preferences_->setToolTip(text);
    preferences_->setAccessibleName(text);
}

void SettingsWindow::centre() {
    if (QScreen *screen = QGuiApplication::primaryScreen()) {
        // `move` places the outer frame, so the size is also taken with the frame.
        move(ShellRules::centredFrame(frameGeometry().size(), screen->availableGeometry()).topLeft());
    }
}

void SettingsWindow::applyVisibleFrameIfNeeded() {
    // No value means enough of the window is visible. The proposed size is ignored because the
    // window's size is fixed.
    if (auto frame = ShellRules::visibleWindowFrame(frameGeometry(), availableScreens())) move(frame->topLeft());
}

// Expects "x y width height", so "120 80 900 600" moves to 120, 80. A missing or malformed entry
// leaves the window where it is. The screens are not checked here, so `applyVisibleFrameIfNeeded`
// has to follow to bring back a window whose screen is gone.
void SettingsWindow::restoreFrame() {
    if (frameStore_ == nullptr) return;
    auto saved = frameStore_->stringValue(frameKey);
    if (!saved) return;
    const QStringList parts = QString::fromStdString(*saved).split(' ');
    if (parts.size() != 4) return;
    bool okX = false;
    bool okY = false;
    const int x = parts[0].toInt(&okX);
    const int y = parts[1].toInt(&okY);
    // The size is the window's own; only the top-left corner comes back.
    if (okX && okY) move(x, y);
}

void SettingsWindow::saveFrame() {
    if (frameStore_ == nullptr) return;
    const QRect frame = frameGeometry();
    frameStore_->setString(frameKey, QStringLiteral("%1 %2 %3 %4")
                                         .arg(frame.x())
                                         .arg(frame.y())
                                         .arg(frame.width())
                                         .arg(frame.height())
                                         .toStdString());
}

void SettingsWindow::closeEvent(QCloseEvent *event) {
    // Without this Qt would hide the window by itself; the owner of the callback decides what
    // closing means.
    event->ignore();
    if (onCloseRequest) onCloseRequest();
}

void SettingsWindow::changeEvent(QEvent *event) {
    if (event->type() == QEvent::LanguageChange) retranslate();
    // The event comes both on gaining and on losing activation, so the state is checked to report
    // only the loss.
    if (event->type() == QEvent::ActivationChange && !isActiveWindow() && onDeactivate) onDeactivate();
    QWidget::changeEvent(event);
}

void SettingsWindow::moveEvent(QMoveEvent *event) {
    QWidget::moveEvent(event);
    // Moves made before the window is shown, such as centring or restoring, must not overwrite the
    // saved position.
    if (isVisible()) saveFrame();
}

void SettingsWindow::hideEvent(QHideEvent *event) {
    // Stores the position even if the window was never moved while visible.
    saveFrame();
    QWidget::hideEvent(event);
}

AboutDialog::AboutDialog(const std::string &version, QWidget *parent)
    : QWidget(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint) {
    setWindowTitle(QStringLiteral("Kestrovane"));
    // Closing destroys the dialog, so it must be created with `new`, and a pointer kept to it has
    // to notice the deletion, as a QPointer does.
    setAttribute(Qt::WA_DeleteOnClose);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(28, 24, 28, 24);
    column->setSpacing(8);
    auto *icon = new QLabel;
    icon->setPixmap(KR::applicationIcon(64, devicePixelRatioF()));
    column->addWidget(icon, 0, Qt::AlignHCenter);
    auto *name = new KRLabel(KR::titleFont());
    name->setPlain(QStringLiteral("Kestrovane"));
    name->setAlignment(Qt::AlignHCenter);
    column->addWidget(name);
    auto *versionLabel = new KRLabel(KR::smallFont());
    versionLabel->setPlain(QString::fromStdString(version));
    versionLabel->setColor(KR::muted);
    versionLabel->setSelectable(true);
    versionLabel->setAlignment(Qt::AlignHCenter);
    column->addWidget(versionLabel);
    auto *credits = new KRLabel(msg("Siri Remote，让 Mac 触手可及。\n鼠标触控与按键映射"), KR::smallFont());
    credits->setAlignment(Qt::AlignHCenter);
    column->addWidget(credits);
    // The width is at least 280 and the height follows the content: a hint of 200 by 190 becomes
    // 280 by 190, while 320 by 190 stays.
    setFixedSize(sizeHint().expandedTo(QSize(280, 0)));
}

// A plain QWidget, unlike a QDialog, does not close on Escape. Ctrl+W is tested separately for
// desktops whose standard close shortcut is another key.
void AboutDialog::keyPressEvent(QKeyEvent *event) {
    // A dialog's own keys: Escape and the desktop's close shortcut (Ctrl+W) close it.
    if (event->matches(QKeySequence::Cancel) || event->matches(QKeySequence::Close) ||
        event->keyCombination() == QKeyCombination(Qt::ControlModifier, Qt::Key_W)) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

} // namespace kestrovane
