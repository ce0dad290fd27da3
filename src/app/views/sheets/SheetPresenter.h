#pragma once

#include <functional>
#include <optional>

#include <QPointer>
#include <QWidget>

#include "app/views/presentation/AppPresentation.h"
#include "app/views/style/CoalescedRefresh.h"
#include "app/views/style/KRSheet.h"

namespace kestrovane {


// Shows the presentation state's sheet over a window: each case gets a fresh view from
// `makeView`; dismissing it (Escape, its own buttons) sets the sheet to none, and a sheet set
// to none or another case goes away. A case without a view shows nothing.
class SheetPresenter {
public:
    using MakeView = std::function<QWidget *(AppPresentation::Sheet sheet, std::function<void()> dismiss)>;

    SheetPresenter(AppPresentation &presentation, QWidget *window, MakeView makeView);
    ~SheetPresenter();

    KRSheet *current() const { return sheet_; }
    std::optional<AppPresentation::Sheet> shown() const { return shown_; }

private:
    void refresh();

    AppPresentation &presentation_;
    QPointer<QWidget> window_;
    MakeView makeView_;
    QPointer<KRSheet> sheet_;
    std::optional<AppPresentation::Sheet> shown_;
    CoalescedRefresh refresh_;
    Subscription subscription_;
};

} // namespace kestrovane
