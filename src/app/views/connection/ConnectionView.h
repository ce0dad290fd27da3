#pragma once

#include <functional>
#include <optional>
#include <vector>

#include <QAbstractButton>
#include <QWidget>

#include "app/model/AppModel.h"
#include "app/views/connection/ConnectionViewState.h"
#include "app/views/style/CoalescedRefresh.h"

class QLabel;
class QVBoxLayout;

namespace kestrovane {

class AppPresentation;
class ConnectionGuide;
class ConnectionLinkButton;
class ConnectionRow;
class KRButton;
class KRLabel;
class RememberedRemotesView;
class VolumeKeyTestView;

// The page of the setup step `connection`: whether a remote counts as connected, a card per
// connected remote, the remembered remotes, and either the pairing and reset guide or the way on
// to the mapping step with the volume key check. It announces each change of the connection
// stage to assistive technologies, and stops Bluetooth discovery when it goes.
class ConnectionView : public QWidget {
public:
    ConnectionView(AppModel &model, AppPresentation &presentation, QWidget *parent = nullptr);
    ~ConnectionView() override;

    // Speaks a stage change; by default an accessibility alert from the page (Qt 6.4 has no
    // announcement event).
    std::function<void(const QString &)> announce;

    bool showingResetTip() const { return showingResetTip_; }
    const ConnectionPageState &state() const { return state_; }
    ConnectionGuide *guide() const { return guide_; }
    RememberedRemotesView *rememberedRemotes() const { return remembered_; }
    // Null until the page first shows the volume key test.
    VolumeKeyTestView *volumeTest() const { return volumeTest_; }
    // The device cards in order, for tests and screenshots.
    std::vector<QWidget *> deviceCards() const;

    // The numbered step row the connection page is made of.
    static ConnectionRow *row(std::optional<int> number, const LocalizedMessage &title, const QString &symbol,
                              std::optional<LocalizedMessage> help, bool hasTrailing, QWidget *content);

protected:
    void changeEvent(QEvent *event) override;

private:
    void modelChanged();
    void refresh();
    void rebuildCards();
    void makeVolumeTest();
    void postAnnouncement(const QString &text);

    AppModel &model_;
    AppPresentation &presentation_;
    bool showingResetTip_ = false;
    ConnectionStage stage_;
    ConnectionPageState state_;
    bool cardsBuilt_ = false;

    KRLabel *title_;
    QWidget *permissionReminder_;
    ConnectionLinkButton *backToMapping_;
    KRLabel *intro_;
    QWidget *cards_;
    QVBoxLayout *cardsLayout_;
    RememberedRemotesView *remembered_;
    ConnectionGuide *guide_;
    QWidget *actions_;
    KRLabel *mappingsStayActive_;
    KRButton *primary_;
    ConnectionLinkButton *pairAgain_;
    VolumeKeyTestView *volumeTest_ = nullptr;
    QWidget *volumeConfirmed_;
    QWidget *announcer_;

    CoalescedRefresh refresh_;
    Subscription modelSubscription_;
    Subscription presentationSubscription_;
};

} // namespace kestrovane
