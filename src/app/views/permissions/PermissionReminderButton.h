#pragma once

#include <functional>
#include <optional>

#include <QAbstractButton>

#include "core/LocalizedMessage.h"

namespace kestrovane {

// The small orange warning button that pages show while a permission is missing. Its title
// comes from the caller (already translated, or a message it renders in its view's language);
// a click runs `action` and nothing else.
class PermissionReminderButton : public QAbstractButton {
public:
    PermissionReminderButton(const QString &title, std::function<void()> action, QWidget *parent = nullptr);
    PermissionReminderButton(const LocalizedMessage &title, std::function<void()> action, QWidget *parent = nullptr);

    void setTitle(const QString &title);
    void setAction(std::function<void()> action) { action_ = std::move(action); }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    std::function<void()> action_;
    std::optional<LocalizedMessage> message_;
};

} // namespace kestrovane
