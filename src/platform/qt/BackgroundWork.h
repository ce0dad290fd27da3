#pragma once

#include <functional>

class QThread;

namespace kestrovane::platform {

// Work that starts on a thread of its own when this is made and is waited for when it is
// destroyed: what a start can do beside the GUI thread.
class BackgroundWork {
public:
    explicit BackgroundWork(std::function<void()> work);
    ~BackgroundWork();
    BackgroundWork(const BackgroundWork &) = delete;
    BackgroundWork &operator=(const BackgroundWork &) = delete;

    bool finished() const;

private:
    QThread *thread_;
};

} // namespace kestrovane::platform
