#pragma once

#include <functional>
#include <string>

#include <QWidget>

namespace kestrovane {

class KRButton;
class KRLabel;

// The software-update sheet: the running version and a button that closes it. It runs no
// check: on this system updates come as packages from the website, which it says.
class UpdatesView : public QWidget {
public:
    explicit UpdatesView(std::string version, QWidget *parent = nullptr);

    std::function<void()> dismiss;
    KRButton *doneButton() const { return done_; }

private:
    KRButton *done_;
};

} // namespace kestrovane
