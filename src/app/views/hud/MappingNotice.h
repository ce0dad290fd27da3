#pragma once

#include <memory>
#include <optional>

#include <QRect>
#include <QWidget>

#include "platform/Scheduler.h"

namespace kestrovane {

class HUDPanel;

// The card's content: a pause or play symbol, a title and an explanation.
class MappingNoticeView : public QWidget {
public:
    explicit MappingNoticeView(bool paused, QWidget *parent = nullptr);
    bool paused() const { return paused_; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    bool paused_;
};

// The card shown for 4 s at the bottom centre of the screen whenever mapping is paused or
// resumed, above other windows and without taking focus. `close` is final.
class MappingNoticeHUDController {
public:
    static constexpr int width = 340;
    static constexpr int height = 84;
    static constexpr double duration = 4.0;
    static constexpr int cornerRadius = 14;

    // `screenFrame` gives the available area of the main screen (none without a screen).
    MappingNoticeHUDController(platform::Scheduler &scheduler, std::function<std::optional<QRect>()> screenFrame = {});
    ~MappingNoticeHUDController();

    void show(bool paused);
    void close();
    bool isClosed() const { return isClosed_; }
    HUDPanel &panel() { return *panel_; }

    // Centred horizontally, its bottom 64 px above the bottom of the available area; an empty
    // area when there is no screen.
    static QRect frame(const std::optional<QRect> &screen);
    // The main screen's available area, or the first screen's, or none.
    static std::optional<QRect> mainScreenFrame();

private:
    platform::Scheduler &scheduler_;
    std::function<std::optional<QRect>()> screenFrame_;
    std::unique_ptr<HUDPanel> panel_;
    platform::TimerHandle hideTask_;
    bool isClosed_ = false;
};

} // namespace kestrovane
