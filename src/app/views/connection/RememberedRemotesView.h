#pragma once

#include <functional>
#include <string>
#include <vector>

#include <QAbstractButton>
#include <QWidget>

#include "app/views/connection/ConnectionViewState.h"

class QVBoxLayout;

namespace kestrovane {

class KRButton;
class KRLabel;

// The remotes the system or the device history remembers that are not connected now, each with
// a button to forget it; under them the last Bluetooth error with "check again", and while no
// remote counts as connected the button that confirms a connection made in the system settings.
class RememberedRemotesView : public QWidget {
public:
    explicit RememberedRemotesView(QWidget *parent = nullptr);

    void setState(const RememberedRemotesState &state);
    const RememberedRemotesState &state() const { return state_; }
    // Nothing to show at all.
    bool isEmpty() const;

    std::function<void(const std::string &id)> onDelete;
    std::function<void()> onRecheck;
    std::function<void()> onConfirmConnection;

    // The delete button of the record with `id`, or none.
    QAbstractButton *deleteButton(const std::string &id) const;
    QAbstractButton *recheckButton() const;
    QAbstractButton *confirmButton() const;

private:
    void rebuildRows();

    RememberedRemotesState state_;
    QVBoxLayout *rows_;
    QWidget *errorLine_;
    KRLabel *errorText_;
    KRButton *recheck_;
    KRButton *confirm_;
    std::vector<std::pair<std::string, QAbstractButton *>> deleteButtons_;
};

} // namespace kestrovane
