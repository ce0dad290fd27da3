#include <chrono>
#include <filesystem>
#include <mutex>

#include <gmock/gmock.h>

#include <dirent.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <QEventLoop>
#include <QLockFile>
#include <QThread>

#include "app/shell/SingleInstance.h"
#include "platform/qt/QtScheduler.h"
#include "support/FakeScheduler.h"
#include "support/QtEventLoop.h"
#include "support/TemporaryDirectory.h"

namespace kestrovane {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

QString qPath(const fs::path &path) { return QString::fromStdString(path.string()); }

// The first instance as the program runs it, on a thread with its own event loop: a later
// start waits for its answer, so the two can't share one thread.
class FirstInstance {
public:
    explicit FirstInstance(const fs::path &folder) {
        thread_ = QThread::create([this, folder] {
            platform::QtScheduler scheduler;
            SingleInstance instance(qPath(folder), "kestrovane", scheduler);
            instance.onReopen = [this](const ActivationToken &token) {
                std::lock_guard lock(mutex_);
                reopened_.push_back(token);
            };
            QEventLoop loop;
            {
                std::lock_guard lock(mutex_);
                role_ = instance.start();
                loop_ = &loop;
            }
            loop.exec();
        });
        thread_->start();
        testing::waitUntil([this] {
            std::lock_guard lock(mutex_);
            return loop_ != nullptr;
        });
    }
    ~FirstInstance() {
        {
            std::lock_guard lock(mutex_);
            if (loop_) QMetaObject::invokeMethod(loop_, &QEventLoop::quit, Qt::QueuedConnection);
        }
        thread_->wait();
        delete thread_;
    }
    SingleInstance::Role role() {
        std::lock_guard lock(mutex_);
        return role_;
    }
    std::vector<ActivationToken> reopened() {
        std::lock_guard lock(mutex_);
        return reopened_;
    }

private:
    QThread *thread_ = nullptr;
    std::mutex mutex_;
    QEventLoop *loop_ = nullptr;
    SingleInstance::Role role_ = SingleInstance::Role::failed;
    std::vector<ActivationToken> reopened_;
};

class SingleInstanceTest : public ::testing::Test {
protected:
    testing::TemporaryDirectory folder;
    testing::FakeClock clock;
    testing::FakeScheduler scheduler{clock};
};

TEST_F(SingleInstanceTest, ASecondStartAsksTheFirstToReopen) {
    FirstInstance first(folder.path());
    ASSERT_EQ(first.role(), SingleInstance::Role::primary);

    SingleInstance second(qPath(folder.path()), "kestrovane", scheduler);
    EXPECT_EQ(second.start(), SingleInstance::Role::secondary) << second.problem();
    ASSERT_TRUE(testing::waitUntil([&] { return first.reopened().size() == 1; }));
    EXPECT_TRUE(first.reopened()[0].empty());

    // The desktop's token of the second start reaches the first, spaces and all.
    const ActivationToken token{"wayland token 7", "kestrovane-1-host-launcher-0_TIME4242"};
    SingleInstance third(qPath(folder.path()), "kestrovane", scheduler);
    EXPECT_EQ(third.start(2.0, token), SingleInstance::Role::secondary) << third.problem();
    ASSERT_TRUE(testing::waitUntil([&] { return first.reopened().size() == 2; }));
    EXPECT_EQ(first.reopened()[1], token);
}

TEST_F(SingleInstanceTest, RequestsOfOlderAndNewerProgramsAreUnderstood) {
    struct Case {
        QByteArray line;
        std::optional<ActivationToken> expected;
    };
    const Case cases[] = {
        {"reopen", ActivationToken{}},   // an older program's request
        {"reopen startup-id=abc_TIME1", ActivationToken{"", "abc_TIME1"}},
        {"reopen xdg-activation-token=a%20b future=1", ActivationToken{"a b", ""}},
        {"reopen startup-id", ActivationToken{}},
        {"quit", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case &c : cases) EXPECT_EQ(SingleInstance::parseRequest(c.line), c.expected) << c.line.toStdString();
    EXPECT_EQ(SingleInstance::request({"t", "s"}), "reopen xdg-activation-token=t startup-id=s\n");
}

TEST_F(SingleInstanceTest, AStaleSocketDoesNotStopAFreshStart) {
    folder.write("kestrovane.socket", "left behind");
    SingleInstance only(qPath(folder.path()), "kestrovane", scheduler);
    EXPECT_EQ(only.start(), SingleInstance::Role::primary);
}

// A run that crashed leaves its lock file and socket behind; the next start is the first
// instance again, and once that one has gone, so is the one after it.
TEST_F(SingleInstanceTest, WhatAnEndedRunLeftBehindIsTakenOver) {
    folder.write("kestrovane.lock", "4242\nkestrovane\nanother-host\n");
    folder.write("kestrovane.socket", "");
    {
        SingleInstance first(qPath(folder.path()), "kestrovane", scheduler);
        ASSERT_EQ(first.start(), SingleInstance::Role::primary);
    }
    SingleInstance next(qPath(folder.path()), "kestrovane", scheduler);
    EXPECT_EQ(next.start(0.2), SingleInstance::Role::primary);
}

// A raw client of the instance's socket; -1 when the server's queue was full.
int connectTo(const fs::path &socket) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, socket.c_str(), sizeof address.sun_path - 1);
    if (::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

int openDescriptors() {
    int count = 0;
    if (DIR *fds = ::opendir("/proc/self/fd")) {
        while (::readdir(fds) != nullptr) ++count;
        ::closedir(fds);
    }
    return count;
}

// A first instance that is hung (its event loop stuck) still holds the lock, and the kernel
// still accepts connections on its socket: the later start must not hand itself over to it
// and end, leaving the user with nothing. It says why and goes on as a start of its own.
TEST_F(SingleInstanceTest, AFirstInstanceThatNeverAnswersDoesNotSwallowTheStart) {
    QLockFile hungLock(qPath(folder / "kestrovane.lock"));
    ASSERT_TRUE(hungLock.tryLock(0));
    const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, (folder / "kestrovane.socket").c_str(), sizeof address.sun_path - 1);
    ASSERT_EQ(::bind(listener, reinterpret_cast<const sockaddr *>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener, 8), 0);   // listens, never accepts

    SingleInstance later(qPath(folder.path()), "kestrovane", scheduler, {.handOverAnswer = 0.2});
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(later.start(), SingleInstance::Role::failed);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2));
    EXPECT_THAT(later.problem(), HasSubstr("did not answer within 200 ms"));

    // Its queue full of earlier starts: a start still ends in time instead of waiting for room.
    std::vector<int> queued;
    for (int fd; queued.size() < 64 && (fd = connectTo(folder / "kestrovane.socket")) >= 0;) queued.push_back(fd);
    const auto again = std::chrono::steady_clock::now();
    EXPECT_EQ(later.start(0.3), SingleInstance::Role::failed);
    EXPECT_LT(std::chrono::steady_clock::now() - again, std::chrono::seconds(2));
    for (int fd : queued) ::close(fd);
    ::close(listener);
}

// Connections that never send a request are closed after the idle limit, and no more than the
// cap are served at once: a flood of idle clients can't grow the descriptors without bound,
// and a real start is answered once the flood is gone.
TEST_F(SingleInstanceTest, IdleConnectionsAreCappedAndDropped) {
    SingleInstance first(qPath(folder.path()), "kestrovane", scheduler, {.idleClient = 2.0, .clients = 16});
    int reopened = 0;
    first.onReopen = [&](const ActivationToken &) { ++reopened; };
    ASSERT_EQ(first.start(), SingleInstance::Role::primary);
    const int before = openDescriptors();

    std::vector<int> idle;
    // The server's queue holds a few; it takes them in as its loop turns.
    for (int attempt = 0; attempt < 5000 && idle.size() < 300; ++attempt) {
        if (const int fd = connectTo(folder / "kestrovane.socket"); fd >= 0) idle.push_back(fd);
        else QCoreApplication::processEvents();
    }
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_EQ(idle.size(), 300u);
    const int served = openDescriptors() - before - static_cast<int>(idle.size());
    EXPECT_LE(served, 16) << "the server holds a descriptor for every idle client";

    // After the idle limit the served ones are closed too.
    scheduler.advance(2.1);
    ASSERT_TRUE(testing::waitUntil([&] { return openDescriptors() - before - static_cast<int>(idle.size()) <= 0; }));
    for (int fd : idle) ::close(fd);

    // A whole request is still answered, and the answer says it was taken.
    const int client = connectTo(folder / "kestrovane.socket");
    ASSERT_GE(client, 0);
    ASSERT_EQ(::write(client, "reopen\n", 7), 7);
    char answer[8] = {};
    ASSERT_TRUE(testing::waitUntil([&] { return ::read(client, answer, sizeof answer - 1) > 0 || reopened > 0; }));
    ASSERT_TRUE(testing::waitUntil([&] { return reopened == 1; }));
    ::close(client);
}

// A request may come in pieces; a line longer than any request, or one that is no request, is
// closed unanswered; the socket is only this user's, and it goes with the first instance.
TEST_F(SingleInstanceTest, RequestsInPiecesAreAnsweredAndAnythingElseIsClosed) {
    std::vector<ActivationToken> reopened;
    {
        SingleInstance first(qPath(folder.path()), "kestrovane", scheduler);
        first.onReopen = [&](const ActivationToken &token) { reopened.push_back(token); };
        ASSERT_EQ(first.start(), SingleInstance::Role::primary);
        struct stat status {};
        ASSERT_EQ(::stat((folder / "kestrovane.socket").c_str(), &status), 0);
        EXPECT_EQ(status.st_mode & 0777, 0600u);

        auto answerTo = [&](const std::vector<std::string> &pieces) {
            const int client = connectTo(folder / "kestrovane.socket");
            EXPECT_GE(client, 0);
            for (const std::string &piece : pieces) {
                EXPECT_EQ(::send(client, piece.data(), piece.size(), MSG_NOSIGNAL), static_cast<ssize_t>(piece.size()));
                for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
            }
            std::string answer;
            testing::waitUntil([&] {
                char buffer[8];
                const ssize_t got = ::read(client, buffer, sizeof buffer);
                if (got > 0) answer.append(buffer, static_cast<size_t>(got));
                return got == 0;   // closed by the first instance
            });
            ::close(client);
            return answer;
        };
        EXPECT_EQ(answerTo({"reo", "pen startup-id=", "a%20b\n"}), "ok\n");
        EXPECT_EQ(answerTo({std::string(5000, 'x')}), "");
        EXPECT_EQ(answerTo({"quit\n"}), "");
        ASSERT_EQ(reopened.size(), 1u);
        EXPECT_EQ(reopened[0].startupId, "a b");
    }
    EXPECT_FALSE(fs::exists(folder / "kestrovane.socket"));
}

TEST(SingleInstanceFolderTest, OnlyAFolderOfThisUserAloneHoldsTheLock) {
    testing::TemporaryDirectory temporary;
    const QString uid = QString::number(::geteuid());
    const fs::path own = temporary / ("kestrovane-" + uid.toStdString());

    // The runtime folder when it is private, else a folder of our own made 0700.
    fs::create_directory(temporary / "runtime");
    fs::permissions(temporary / "runtime", fs::perms::owner_all, fs::perm_options::replace);
    EXPECT_EQ(SingleInstance::privateFolder(qPath(temporary / "runtime"), qPath(temporary.path())),
              qPath(temporary / "runtime"));
    EXPECT_EQ(SingleInstance::privateFolder("", qPath(temporary.path())), qPath(own));
    struct stat made {};
    ASSERT_EQ(::lstat(own.c_str(), &made), 0);
    EXPECT_EQ(made.st_mode & 0777, 0700u);
    EXPECT_EQ(SingleInstance::privateFolder("", qPath(temporary.path())), qPath(own)) << "made once, then reused";

    // A runtime folder open to others is not used; a relative one is not either.
    fs::permissions(temporary / "runtime", fs::perms::all, fs::perm_options::replace);
    EXPECT_EQ(SingleInstance::privateFolder(qPath(temporary / "runtime"), qPath(temporary.path())), qPath(own));
    EXPECT_EQ(SingleInstance::privateFolder("runtime", qPath(temporary.path())), qPath(own));

    // What another user may have planted under the shared temporary folder is refused.
    struct Case {
        const char *name;
        std::function<void()> plant;
        const char *problem;
    };
    const Case cases[] = {
        {"open to others", [&] { fs::permissions(own, fs::perms::owner_all | fs::perms::others_all); }, "open to other users"},
        {"a file", [&] { fs::remove(own); temporary.write(own.filename(), "x"); }, "is not a folder"},
        {"a link to a private folder", [&] { fs::remove(own); fs::create_directory_symlink(temporary / "runtime", own); },
         "is not a folder"},
    };
    for (const Case &c : cases) {
        fs::remove_all(own);
        fs::create_directory(own);
        fs::permissions(own, fs::perms::owner_all, fs::perm_options::replace);
        c.plant();
        const auto chosen = SingleInstance::privateFolder("", qPath(temporary.path()));
        ASSERT_FALSE(chosen.has_value()) << c.name;
        EXPECT_THAT(chosen.error(), HasSubstr(c.problem)) << c.name;
    }
    if (::geteuid() == 0) {
        fs::remove_all(own);
        fs::create_directory(own);
        fs::permissions(own, fs::perms::owner_all, fs::perm_options::replace);
        ASSERT_EQ(::chown(own.c_str(), 65534, 65534), 0);
        const auto chosen = SingleInstance::privateFolder("", qPath(temporary.path()));
        ASSERT_FALSE(chosen.has_value());
        EXPECT_THAT(chosen.error(), HasSubstr("belongs to another user"));
    }
}

} // namespace
} // namespace kestrovane
