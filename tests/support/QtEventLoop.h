#pragma once

#include <chrono>
#include <functional>

#include <QCoreApplication>
#include <QEvent>

namespace kestrovane::testing {

// Runs the Qt event loop (deferred deletes included) until `done` holds or 5 s have passed, for
// tests of backends that talk to real descriptors or a bus. Header-only: only Qt tests use it.
inline bool waitUntil(const std::function<bool()> &done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    return true;
}

} // namespace kestrovane::testing
