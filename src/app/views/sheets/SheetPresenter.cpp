/*
 * Keeps the window's sheet in step with the presentation state. Dismissing a sheet only clears
 * that state; the widget itself is removed by refresh().
 */
#include "app/views/sheets/SheetPresenter.h"

#include "app/views/style/KRSheet.h"

namespace kestrovane {

SheetPresenter::SheetPresenter(AppPresentation &presentation, QWidget *window, MakeView makeView)
    : presentation_(presentation), window_(window), makeView_(std::move(makeView)),
      refresh_(window, [this] { refresh(); }) {
    subscription_ = presentation_.subscribe(refresh_.requester());
    refresh();
}

SheetPresenter::~SheetPresenter() {
    // The window owns the sheet as its parent and may have destroyed it already, which leaves the
    // QPointer null.
    if (sheet_) delete sheet_.data();
}

void SheetPresenter::refresh() {
    const std::optional<AppPresentation::Sheet> wanted = presentation_.sheet();
    // An unchanged case is still rebuilt if its widget has gone.
    if (wanted == shown_ && (sheet_ || !wanted)) return;
    if (sheet_) {
        sheet_->hide();
        // Deferred deletion lets a handler of the old sheet that is still running finish.
        sheet_->deleteLater();
        sheet_ = nullptr;
    }
    shown_ = wanted;
    if (!wanted || !window_ || !makeView_) return;
    auto dismiss = [this, sheet = *wanted] {
        // Only the sheet still shown may clear the state.
        if (presentation_.sheet() == sheet) presentation_.setSheet(std::nullopt);
    };
    QWidget *view = makeView_(*wanted, dismiss);
    if (view == nullptr) return;
    sheet_ = new KRSheet(view, window_);
    sheet_->onDismiss = dismiss;
    sheet_->show();
}

} // namespace kestrovane
