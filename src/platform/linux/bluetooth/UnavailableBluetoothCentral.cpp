#include "platform/linux/bluetooth/UnavailableBluetoothCentral.h"

namespace kestrovane::platform {

UnavailableBluetoothCentral::UnavailableBluetoothCentral(Scheduler &scheduler)
    : scheduler_(scheduler), self_(std::make_shared<UnavailableBluetoothCentral *>(this)) {}

UnavailableBluetoothCentral::~UnavailableBluetoothCentral() = default;

void UnavailableBluetoothCentral::setDelegate(BluetoothCentralDelegate *delegate) {
    delegate_ = delegate;
    if (delegate == nullptr) return;
    // Posted, so a central destroyed or re-delegated before the next turn reports nothing stale.
    scheduler_.post([weak = std::weak_ptr<UnavailableBluetoothCentral *>(self_), delegate] {
        auto self = weak.lock();
        if (self == nullptr || (*self)->delegate_ != delegate) return;
        delegate->centralDidUpdateState(**self);
    });
}

} // namespace kestrovane::platform
