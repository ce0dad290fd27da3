/*
 * Tests PulseInputDevices, which answers questions about microphones from what it has already
 * received from the server, so that reads neither wait nor connect. Without a usable server, reads
 * must come back empty at once. With a private server, sources are added, removed and made the
 * default through pactl, and settle waits until the change shows. The last test counts server
 * clients to show that many reads share one connection.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>

#include <QString>

#include "platform/linux/audio/PulseInputDevices.h"
#include "support/FakeScheduler.h"
#include "support/PrivatePulseServerTest.h"
#include "support/QtEventLoop.h"
#include "support/TemporaryDirectory.h"

using namespace kestrovane::platform;
using kestrovane::testing::PrivatePulseServerTest;

namespace {

// Every read the microphone readers make, for every device.
void readEverything(const PulseInputDevices &devices) {
    (void)devices.defaultInputName();
    for (auto id : devices.devices()) {
        // A name can be reached through the UID or straight from the ID, and both ways are
        // exercised; only the cost of the reads matters here, so results are dropped.
        if (auto uid = devices.deviceUID(id)) (void)devices.nameForUID(*uid);
        (void)devices.deviceName(id);
    }
}

TEST(PulseInputDevicesTest, WithoutAServerOrWithOneThatNeverAnswersReadsAnswerAtOnceWithNothing) {
    kestrovane::testing::FakeClock clock;
    kestrovane::testing::FakeScheduler scheduler(clock);
    kestrovane::testing::TemporaryDirectory folder;
    kestrovane::testing::SilentServer silent(folder / "silent");
    ASSERT_TRUE(silent.isListening());
    // One path has nothing listening, so connecting fails; the other accepts a connection attempt
    // but gives no answer. Both must look the same to a reader.
    for (const char *name : {"none", "silent"}) {
        const auto began = std::chrono::steady_clock::now();
        PulseInputDevices devices(scheduler, "unix:" + (folder / name).string());
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
        // The reads are repeated on each turn of the wait, so even a short block per read would
        // add up and break the time limit below.
        kestrovane::testing::waitUntil([&] {
            scheduler.runPosted();
            readEverything(devices);
            return std::chrono::steady_clock::now() > until;
        });
        EXPECT_FALSE(devices.isAvailable()) << name;
        EXPECT_EQ(devices.defaultInputName(), std::nullopt) << name;
        EXPECT_EQ(devices.nameForUID("alsa_input.usb"), std::nullopt) << name;
        EXPECT_TRUE(devices.devices().empty()) << name;
        EXPECT_EQ(devices.deviceUID(1), std::nullopt) << name;
        EXPECT_EQ(devices.deviceName(1), std::nullopt) << name;
        // Reading all along took no longer than waiting for the results would have.
        EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::milliseconds(1000)) << name;
    }
}

class PulseInputServerTest : public PrivatePulseServerTest {
protected:
    // The null sink brings its own monitor source, speakers.monitor, which gives the tests
    // something that must be left out of the list.
    const QStringList modules{"module-null-sink sink_name=speakers",
                              "module-null-source source_name=desk description=Desk_Mic",
                              "module-null-source source_name=spare description=Spare_Mic"};

    void SetUp() override {
        PrivatePulseServerTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        startServer(modules);
        // The default is the second source, so an answer that merely took the first one would be
        // noticed.
        ASSERT_TRUE(pactl({"set-default-source", "spare"}));
    }
};

TEST_F(PulseInputServerTest, ListsTheSourcesWithoutMonitorsAndFollowsTheirChanges) {
    PulseInputDevices devices(scheduler, address);
    ASSERT_TRUE(settle([&] { return devices.isAvailable(); }));
    EXPECT_EQ(devices.defaultInputName(), "Spare_Mic");
    EXPECT_EQ(devices.nameForUID("desk"), "Desk_Mic");
    EXPECT_EQ(devices.nameForUID("speakers.monitor"), std::nullopt);
    auto ids = devices.devices();
    ASSERT_EQ(ids.size(), 2u);
    // The order of the IDs matters here: desk was loaded before spare and is expected first.
    EXPECT_EQ(devices.deviceUID(ids[0]), "desk");
    EXPECT_EQ(devices.deviceName(ids[1]), "Spare_Mic");

    ASSERT_TRUE(pactl({"load-module", "module-null-source", "source_name=usb", "description=USB_Mic"}));
    ASSERT_TRUE(pactl({"set-default-source", "usb"}));
    // The new default can be named only once its source is known too, so the count of 3 can be
    // checked right after this.
    ASSERT_TRUE(settle([&] { return devices.defaultInputName() == "USB_Mic"; }));
    EXPECT_EQ(devices.devices().size(), 3u);
    // Given a name instead of an index, pactl unloads all instances of the module, so desk, spare
    // and usb go together. The speakers' monitor remains but is not listed.
    ASSERT_TRUE(pactl({"unload-module", "module-null-source"}));
    ASSERT_TRUE(settle([&] { return devices.devices().empty(); }));
    EXPECT_EQ(devices.nameForUID("desk"), std::nullopt);
}

TEST_F(PulseInputServerTest, AfterTheServerRestartsTheSourcesAreReadAgain) {
    PulseInputDevices devices(scheduler, address);
    ASSERT_TRUE(settle([&] { return devices.isAvailable(); }));
    stopServer();
    ASSERT_TRUE(settle([&] { return !devices.isAvailable() && scheduler.pendingTimers() == 1; }));
    EXPECT_TRUE(devices.devices().empty());
    EXPECT_EQ(devices.nameForUID("desk"), std::nullopt);

    startServer(modules);
    // SetUp chose the default on the old server only, so it is chosen again, before the retry
    // timer fires and the sources are read anew.
    ASSERT_TRUE(pactl({"set-default-source", "spare"}));
    fireNextTimer();
    ASSERT_TRUE(settle([&] { return devices.isAvailable(); }));
    EXPECT_EQ(devices.defaultInputName(), "Spare_Mic");
    EXPECT_EQ(devices.devices().size(), 2u);
}

// Derives straight from the base fixture because its test starts the server with its own, longer
// list of modules.
class PulseInputLoadTest : public PrivatePulseServerTest {};

// 22 sources, each read as the Codex device match does, over the one connection made at start.
TEST_F(PulseInputLoadTest, ManySourcesAreReadWithoutAConnectionPerRead) {
    QStringList modules{"module-null-sink sink_name=speakers"};
    for (int i = 0; i < 22; ++i) {
        // One arg call replaces both markers, giving for example mic7 with the description Mic_7.
        modules << QString("module-null-source source_name=mic%1 description=Mic_%1").arg(i);
    }
    startServer(modules);
    PulseInputDevices devices(scheduler, address);
    ASSERT_TRUE(settle([&] { return devices.isAvailable(); }));
    ASSERT_EQ(devices.devices().size(), 22u);

    // The server numbers its clients in order, so pactl's own number before and after the reads
    // tells how many connections were made in between.
    auto lastClient = [&] {
        // The first tab-separated field of each line is the client's number; the highest one
        // belongs to the latest client.
        int last = -1;
        for (const QString &line : pactlOutput({"list", "short", "clients"}).value_or("").split('\n'))
            last = std::max(last, line.section('\t', 0, 0).toInt());
        return last;
    };
    const int before = lastClient();
    readEverything(devices);
    const int after = lastClient();
    ASSERT_GE(before, 0);
    // The second pactl run is itself one new client: if the first count ended at 5, this one must
    // end at 6. A connection per read would push it far higher.
    EXPECT_EQ(after, before + 1);

    for (auto id : devices.devices()) {
        const auto uid = devices.deviceUID(id);
        ASSERT_TRUE(uid.has_value());
        // Dropping the three letters of "mic" leaves the number, so mic7 must be named Mic_7,
        // which shows that names and UIDs are not mixed up between sources.
        EXPECT_EQ(devices.deviceName(id), "Mic_" + uid->substr(3));
    }
}

} // namespace
