#include "platform/linux/input/EvdevHidDevice.h"

#include <cerrno>
#include <cstring>
#include <mutex>
#include <vector>

#include <unistd.h>

#include "platform/InputExpressLane.h"
#include "platform/linux/input/EvdevDecoder.h"
#include "touch_support/KREvdevNodeShare.h"

namespace kestrovane::platform {

// Events the share's thread hands over, waiting for the main loop; its eventfd rings for each batch.
struct EvdevHidDevice::Inbox {
    // Far more than a remote sends between two turns of the main loop; beyond it, the oldest are
    // dropped and the decoder told so, as the kernel does when its own queue overflows.
    static constexpr size_t capacity = 64 * 1024;

    explicit Inbox(std::shared_ptr<InputExpressLane> expressLane) : lane(std::move(expressLane)) {}

    const std::shared_ptr<InputExpressLane> lane;   // fixed for the inbox's life: readers use it unlocked
    std::mutex mutex;
    std::vector<unsigned char> bytes;
    size_t taken = 0;
    size_t queuedBatches = 0;   // queued, not yet all read
    size_t readBatches = 0;     // read whole; the lane hears of them once their values are handled
    size_t queuedLater = 0;     // of them, those the lane said could be handed in later
    size_t readLater = 0;
    std::optional<uint16_t> expressedDown;   // the key of a press put out here, until its release
    bool ended = false;
    int error = 0;
    NodeBell bell;

    static void receive(void *context, const input_event *events, size_t count) {
        auto *inbox = static_cast<Inbox *>(context);
        // A press the lane put out is queued as one the main loop must not put out again.
        input_event marked{};
        std::optional<size_t> markedAt;
        InputExpressLane::Arrival arrival;
        if (inbox->lane) {
            std::optional<EvdevDecoder::OnlyEdge> edge = EvdevDecoder::onlyEdge(events, count);
            std::optional<InputExpressLane::Edge> laneEdge;
            if (edge) laneEdge = InputExpressLane::Edge{{edge->usage.page, edge->usage.usage}, edge->pressed};
            arrival = inbox->lane->arrive(laneEdge);
            if (arrival.expressed) {
                markedAt = edge->index;
                marked = events[edge->index];
                marked.value = EvdevDecoder::expressedPressValue;
            }
        }
        {
            std::lock_guard lock(inbox->mutex);
            if (inbox->lane) {
                ++inbox->queuedBatches;
                if (arrival.handInLater) ++inbox->queuedLater;
            }
            if (markedAt) {
                inbox->expressedDown = marked.code;
            } else if (inbox->expressedDown) {
                for (size_t i = 0; i < count; ++i) {
                    if (events[i].type == EV_KEY && events[i].code == *inbox->expressedDown && events[i].value == 0) {
                        inbox->expressedDown.reset();
                    }
                }
            }
            const size_t size = count * sizeof(input_event);
            if (inbox->bytes.size() - inbox->taken + size > capacity) {
                inbox->bytes.clear();
                inbox->taken = 0;
                input_event dropped{};
                dropped.type = EV_SYN;
                dropped.code = SYN_DROPPED;
                // The press put out here may be among what is dropped: the resync must not find
                // its key down and press it again.
                if (inbox->expressedDown) dropped.value = EvdevDecoder::droppedWhileExpressed(*inbox->expressedDown);
                const auto *raw = reinterpret_cast<const unsigned char *>(&dropped);
                inbox->bytes.insert(inbox->bytes.end(), raw, raw + sizeof dropped);
            }
            const auto *raw = reinterpret_cast<const unsigned char *>(events);
            const size_t at = inbox->bytes.size();
            inbox->bytes.insert(inbox->bytes.end(), raw, raw + size);
            if (markedAt) std::memcpy(inbox->bytes.data() + at + *markedAt * sizeof marked, &marked, sizeof marked);
        }
        if (arrival.handInLater) inbox->bell.ringSoon(InputExpressLane::handInDelayMicroseconds);
        else inbox->bell.ring();
    }
    static void end(void *context, int error) {
        auto *inbox = static_cast<Inbox *>(context);
        {
            std::lock_guard lock(inbox->mutex);
            inbox->ended = true;
            inbox->error = error;
        }
        inbox->bell.ring();
    }

    // As read(2) on the node: bytes, or -1 with EAGAIN while empty; at the end 0 (gone) or -1
    // with the read error.
    ssize_t take(void *buffer, size_t size) {
        std::lock_guard lock(mutex);
        const size_t available = bytes.size() - taken;
        if (available == 0) {
            bytes.clear();
            taken = 0;
            readBatches += queuedBatches;
            queuedBatches = 0;
            readLater += queuedLater;
            queuedLater = 0;
            if (!ended || error == 0 || error == ENODEV) {
                errno = EAGAIN;
                return ended ? 0 : -1;
            }
            errno = error;
            return -1;
        }
        const size_t n = std::min(size, available);
        std::memcpy(buffer, bytes.data() + taken, n);
        taken += n;
        return static_cast<ssize_t>(n);
    }

    // Tells the lane of the batches read whole since the last call; with `all`, also of those still
    // queued (dropped unread).
    void settle(bool all) {
        std::lock_guard lock(mutex);
        size_t batches = readBatches, later = readLater;
        readBatches = readLater = 0;
        if (all) {
            batches += queuedBatches;
            later += queuedLater;
            queuedBatches = queuedLater = 0;
        }
        lane->settle(batches, later);
    }
};

EvdevHidDevice::EvdevHidDevice(EvdevNodeInfo info)
    : info_(std::move(info)),
      reader_([this](int, void *buffer, size_t size) -> ssize_t {
          if (!inbox_) {
              errno = EAGAIN;
              return -1;
          }
          return inbox_->take(buffer, size);
      },
              [this](int) -> std::optional<EvdevKeyBits> {
                  uint8_t bytes[KEY_CNT / 8 + 1] = {};
                  if (share_ == nullptr || KREvdevShareIoctl(share_, EVIOCGKEY(sizeof bytes), bytes) != 0) {
                      return std::nullopt;
                  }
                  return EvdevDecoder::bitsFromBytes(bytes, sizeof bytes);
              }) {}

EvdevHidDevice::~EvdevHidDevice() { close(); }

HidResult EvdevHidDevice::open(OpenOption option) {
    close();
    auto inbox = std::make_unique<Inbox>(lane_);
    if (inbox->bell.fd() < 0) return errno;
    // Seizing grabs the node for the share, so it keeps feeding every reader of this process.
    KREvdevShare *share = nullptr;
    if (int error = KREvdevShareOpen(info_.devnode.c_str(), option == OpenOption::seize, &Inbox::receive,
                                     &Inbox::end, inbox.get(), &share);
        error != 0) {
        return error;
    }
    inbox_ = std::move(inbox);
    share_ = share;
    ++openEpoch_;
    reader_.reset();
    std::weak_ptr<EvdevHidDevice> weak = weak_from_this();
    watch_.start(inbox_->bell, [weak] {
        if (auto self = weak.lock()) self->readAvailable();
    });
    return 0;
}

void EvdevHidDevice::close() {
    if (share_ == nullptr) return;
    ++openEpoch_;
    watch_.stop();
    KREvdevShareClose(share_);   // gives up this reader's part of a grab; nothing arrives afterwards
    share_ = nullptr;
    if (inbox_->lane) inbox_->settle(true);
    inbox_.reset();
}

void EvdevHidDevice::setInputValueMatching(std::vector<HidElementMatch> matching) {
    filter_.matching = std::move(matching);
}

void EvdevHidDevice::setInputValueCallback(InputValueCallback callback) { filter_.callback = std::move(callback); }

void EvdevHidDevice::readAvailable() {
    if (share_ == nullptr) return;
    // Callbacks may close this device or drop every other reference to it.
    std::shared_ptr<EvdevHidDevice> self = shared_from_this();
    const uint64_t epoch = openEpoch_;
    inbox_->bell.silence();
    EvdevReader::Outcome outcome = reader_.drain(-1, [&](const HidValue &value) {
        if (filter_.callback && filter_.passes(value.element)) {
            InputValueCallback callback = filter_.callback;
            callback(0, value);
        }
        return openEpoch_ == epoch;
    });
    if (openEpoch_ != epoch) return;
    // Every value read is handled and whatever it changed published: the lane may go on.
    if (inbox_->lane) inbox_->settle(false);
    switch (outcome.status) {
    case EvdevReader::Status::drained:
    case EvdevReader::Status::stopped: return;
    case EvdevReader::Status::removed: {
        close();
        if (auto gone = onGone) gone();
        return;
    }
    case EvdevReader::Status::failed: {
        // The share has ended this node; the owner reopens.
        watch_.pause();
        if (auto callback = filter_.callback) callback(outcome.error, HidValue{});
        return;
    }
    }
}

} // namespace kestrovane::platform
