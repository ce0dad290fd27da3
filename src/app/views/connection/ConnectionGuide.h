#pragma once

#include <functional>

#include <QAbstractButton>

#include "app/views/connection/ConnectionViewState.h"
#include "app/views/style/KRCard.h"

namespace kestrovane {

class ConnectionLinkButton;
class ConnectionRow;
class KRButton;
class KeyCombo;

// The pairing and reset guide: reset the remote by holding two keys, then pair it in the
// desktop's Bluetooth settings. While a remote is connected (the guide reopened to pair again)
// it offers the way back to the volume check.
class ConnectionGuide : public KRCard {
public:
    explicit ConnectionGuide(QWidget *parent = nullptr);

    void setState(const PairingGuideState &state);

    std::function<void()> onOpenBluetoothSettings;
    std::function<void()> onBackToVolumeCheck;

    ConnectionRow *resetRow() const { return resetRow_; }
    ConnectionRow *pairingRow() const { return pairingRow_; }
    KeyCombo *resetCombo() const { return resetCombo_; }
    KeyCombo *pairingCombo() const { return pairingCombo_; }
    QAbstractButton *bluetoothSettingsButton() const;
    QAbstractButton *backToVolumeLink() const;

protected:
    void changeEvent(QEvent *event) override;

private:
    void retranslate();

    PairingGuideState state_;
    ConnectionRow *resetRow_;
    ConnectionRow *pairingRow_;
    KeyCombo *resetCombo_;
    KeyCombo *pairingCombo_;
    KRButton *bluetoothSettings_;
    ConnectionLinkButton *backToVolume_;
};

} // namespace kestrovane
