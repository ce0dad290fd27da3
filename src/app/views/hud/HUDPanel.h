#pragma once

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

private:
    QWidget *content_ = nullptr;
};

} // namespace kestrovane
