/*
 * Installs a Qt message handler for the object's lifetime and appends each message to a list that
 * can be searched by substring. The handler reaches the living capture through a static pointer,
 * and a static mutex guards the lines because Qt may log from several threads.
 */
#pragma once

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include <QtGlobal>

namespace kestrovane::testing {

// Collects what Qt's logging prints while it lives (one at a time). Header-only: only Qt tests
// use it.
class LogCapture {
public:
    LogCapture() {
        current() = this;
        // Qt takes a plain function pointer, so the lambda cannot capture this. It does not
        // forward to the previous handler.
        previous_ = qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &text) {
            std::lock_guard lock(mutex());
            if (current() != nullptr) current()->lines_.push_back(text.toStdString());
        });
    }
    ~LogCapture() {
        qInstallMessageHandler(previous_);
        std::lock_guard lock(mutex());
        current() = nullptr;
    }
    LogCapture(const LogCapture &) = delete;
    LogCapture &operator=(const LogCapture &) = delete;

    // Counts matching lines, not occurrences: two hits in one line add 1.
    int count(std::string_view part) const {
        std::lock_guard lock(mutex());
        int found = 0;
        for (const std::string &line : lines_) found += line.find(part) != std::string::npos ? 1 : 0;
        return found;
    }
    bool contains(std::string_view part) const { return count(part) > 0; }

private:
    static LogCapture *&current() {
        static LogCapture *capture = nullptr;
        return capture;
    }
    static std::mutex &mutex() {
        static std::mutex m;
        return m;
    }
    QtMessageHandler previous_ = nullptr;
    std::vector<std::string> lines_;
};

} // namespace kestrovane::testing
