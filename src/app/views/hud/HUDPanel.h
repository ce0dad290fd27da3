#pragma once

#include <QRegion>
#include <QWidget>

namespace kestrovane {

// A floating panel that never takes keyboard focus and never activates the program: a
// frameless tool window above the others, shown without activation, refusing focus.
class HUDPanel : public QWidget {
public:
    explicit HUDPanel(QWidget *parent = nullptr);
    // The one view shown in the panel; the previous one is deleted.
    void setContent(QWidget *content);
    QWidget *content() const { return content_; }

    // The content's rounded corners. Under X11 the panel is cut to that shape: without a
    // compositor a window shows no translucency, and its clear corners would come out black.
    void setCornerRadius(int radius);
    bool cutsCorners() const { return cutsCorners_; }
    void setCutsCorners(bool cut);
    // The rounded shape of a panel of `size`.
    static QRegion roundedShape(const QSize &size, int radius);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void applyShape();

    QWidget *content_ = nullptr;
    int radius_ = 0;
    bool cutsCorners_;
};

} // namespace kestrovane
