// Siri Remotes' own report maps against the guest's kernel, with and without the module that
// fixes them: which reports reach hidraw, whole, and whether the enable reaches the remote.
#include <gmock/gmock.h>

#include <linux/uhid.h>

#include "kernel/support/RawRemote.h"

using namespace kestrovane::kerneltest;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

namespace {

using Report = std::vector<uint8_t>;

// A report of `size` bytes: `head` first, then a counting filler that shows truncation.
Report report(std::initializer_list<uint8_t> head, size_t size) {
    Report bytes(head);
    for (size_t i = bytes.size(); i < size; ++i) bytes.push_back(static_cast<uint8_t>(0x40 + i));
    return bytes;
}

struct NamedReport {
    const char *what;
    Report bytes;
};

// Every kind of report each generation sends, at each length it comes in.
std::vector<NamedReport> firstGenerationReports() {
    return {
        {"buttons only", {0xFC, 0x00, 0x20}},
        {"one finger", report({0xFC, 0x01, 0x80, 0x32, 0x10, 0x27, 0x00}, 14)},
        {"two fingers", report({0xFC, 0x02, 0x00, 0x32, 0x24, 0x27, 0x00}, 21)},
        {"lift", report({0xFC, 0x01, 0x00, 0x32, 0x38, 0x27, 0x00, 0x10, 0xF9, 0x1F, 0, 0, 0, 0x05}, 14)},
        {"shortest audio", {0xFC, 0x10}},
        {"audio", report({0xFC, 0x10, 0x00}, 100)},
        {"enable reply", {0xFC, 0xE0, 0x00, 0xAF, 0x00}},
        {"declared length", report({0xFC, 0x00, 0x01}, 21)},
        {"overlong", report({0xFC, 0x02, 0x00, 0x32}, 64)},
    };
}

std::vector<NamedReport> laterGenerationReports() {
    return {
        {"buttons", {0xFB, 0x40, 0x01}},
        {"no button", {0xFB, 0x00, 0x00}},
        {"one finger", report({0xFC, 0x32, 0x50, 0x38, 0x01}, 12)},
        {"real frame", {0xFC, 0x32, 0x50, 0x38, 0x01, 0x5B, 0x6F, 0x0E, 0x5F, 0x50, 0x0A, 0xAB}},
        {"two fingers", report({0xFC, 0x32, 0x51, 0x38, 0x11}, 19)},
        {"lift", {0xFC, 0x32, 0x52, 0x38, 0x00, 0x5B, 0x6F, 0x0E, 0x00, 0x00, 0x00, 0x00}},
        {"shortest audio", {0xFA, 0x01}},
        {"audio", report({0xFA, 0x02}, 100)},
        {"declared 0x04", report({0x04}, 18)},
        {"overlong", report({0xFC, 0x32, 0x53, 0x38, 0x11}, 40)},
    };
}

bool isFirstGeneration(const RawRemoteModel &model) { return model.identity.product < 0x0300; }

std::vector<NamedReport> reportsOf(const RawRemoteModel &model) {
    return isFirstGeneration(model) ? firstGenerationReports() : laterGenerationReports();
}

std::vector<std::string> modelNames() {
    std::vector<std::string> names;
    for (const RawRemoteModel &model : rawRemoteModels()) names.push_back(model.model);
    return names;
}

// Sends each report and returns those hidraw handed over, in order.
std::vector<Report> passThrough(RawUhidRemote &remote, HidrawNode &node, const std::vector<NamedReport> &reports) {
    for (const NamedReport &sent : reports) EXPECT_TRUE(remote.send(sent.bytes)) << sent.what;
    return node.readFor(500ms);
}

std::vector<Report> bytesOf(const std::vector<NamedReport> &reports) {
    std::vector<Report> bytes;
    for (const NamedReport &sent : reports) bytes.push_back(sent.bytes);
    return bytes;
}

class WithoutModuleTest : public ::testing::TestWithParam<std::string> {
protected:
    void SetUp() override { ASSERT_EQ(RemoteModule::unload(), ""); }
};

// What Debian's kernel does with the remotes' own maps: the first generation's reports shorter
// than the declared 20 bytes and every report the later generations leave undeclared are dropped
// before hidraw.
TEST_P(WithoutModuleTest, TheKernelDropsReportsTheMapGetsWrong) {
    const RawRemoteModel model = rawRemoteModel(GetParam());
    RawUhidRemote remote(model);
    ASSERT_TRUE(remote.isCreated());
    ASSERT_TRUE(remote.waitForDriver());
    EXPECT_EQ(remote.driver(), "hid-generic");
    std::optional<std::string> path = remote.waitForHidrawNode();
    ASSERT_TRUE(path);
    HidrawNode node(*path);
    ASSERT_TRUE(node.isOpen());

    std::vector<Report> passed;
    for (const NamedReport &sent : reportsOf(model)) {
        const bool declaredLength = sent.bytes[0] == 0xFC && sent.bytes.size() >= 21;
        if (isFirstGeneration(model) ? declaredLength : sent.bytes[0] == 0x04) passed.push_back(sent.bytes);
    }
    EXPECT_THAT(passThrough(remote, node, reportsOf(model)), ElementsAreArray(passed));
}

INSTANTIATE_TEST_SUITE_P(Models, WithoutModuleTest, ::testing::ValuesIn(modelNames()),
                         [](const auto &test) { return test.param; });

class WithModuleTest : public ::testing::TestWithParam<std::string> {
protected:
    void SetUp() override { ASSERT_EQ(RemoteModule::load(), ""); }
    void TearDown() override { EXPECT_EQ(RemoteModule::unload(), ""); }
};

// A remote that connects while the module is loaded: every report arrives whole at every length,
// the enable reaches the remote as written, and no input node is made.
TEST_P(WithModuleTest, EveryReportReachesHidrawWholeAndTheEnableReachesTheRemote) {
    const RawRemoteModel model = rawRemoteModel(GetParam());
    RawUhidRemote remote(model);
    ASSERT_TRUE(remote.isCreated());
    ASSERT_TRUE(remote.waitForDriver());
    EXPECT_EQ(remote.driver(), RemoteModule::driverName);
    EXPECT_NE(remote.device().reportMap(), model.reportMap);
    std::optional<std::string> path = remote.waitForHidrawNode();
    ASSERT_TRUE(path);
    HidrawNode node(*path);
    ASSERT_TRUE(node.isOpen());

    EXPECT_EQ(node.setFeature({kEnableReport, kEnableValue}), 0);
    ASSERT_TRUE(remote.waitForEnables(1));
    const std::vector<UhidRequest> requests = remote.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].kind, UhidRequest::Kind::setReport);
    EXPECT_EQ(requests[0].reportNumber, kEnableReport);
    EXPECT_EQ(requests[0].reportType, UHID_FEATURE_REPORT);
    EXPECT_THAT(requests[0].data, ElementsAreArray({kEnableReport, kEnableValue}));

    EXPECT_THAT(passThrough(remote, node, reportsOf(model)), ElementsAreArray(bytesOf(reportsOf(model))));
    EXPECT_THAT(remote.device().waitForEventNodes(1, 300ms), IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(Models, WithModuleTest, ::testing::ValuesIn(modelNames()),
                         [](const auto &test) { return test.param; });

// Remotes that hid-generic bound before the module came are taken over when it loads, and go back
// to hid-generic when it unloads; other Apple products and the remotes' numbers on another bus stay as they were.
TEST(RemoteModuleTest, TakesOverRemotesBoundBeforeItLoadedAndNothingElse) {
    ASSERT_EQ(RemoteModule::unload(), "");
    std::vector<std::unique_ptr<RawUhidRemote>> remotes;
    for (const RawRemoteModel &model : rawRemoteModels()) {
        remotes.push_back(std::make_unique<RawUhidRemote>(model));
        ASSERT_TRUE(remotes.back()->waitForDriver()) << model.model;
        ASSERT_EQ(remotes.back()->driver(), "hid-generic") << model.model;
    }
    struct Other {
        const char *what;
        UhidIdentity identity;
    };
    const std::vector<Other> others{
        {"Magic Trackpad 2", {"Magic Trackpad 2", "a4:83:e7:01:02:65", BUS_BLUETOOTH, 0x004C, 0x0265}},
        {"next product", {"Siri Remote", "a4:83:e7:01:03:16", BUS_BLUETOOTH, 0x004C, 0x0316}},
        {"over USB", {"Siri Remote", "A2540USB0001", BUS_USB, 0x004C, 0x0314}},
    };
    std::vector<std::unique_ptr<RawUhidRemote>> strangers;
    std::vector<std::string> driversBefore;
    for (const Other &other : others) {
        strangers.push_back(std::make_unique<RawUhidRemote>(other.identity, laterGenerationReportMap()));
        ASSERT_TRUE(strangers.back()->isCreated()) << other.what;
        strangers.back()->waitForDriver(1s);
        driversBefore.push_back(strangers.back()->driver());
    }

    ASSERT_EQ(RemoteModule::load(), "");
    for (size_t i = 0; i < remotes.size(); ++i) {
        const RawRemoteModel model = rawRemoteModels()[i];
        SCOPED_TRACE(model.model);
        ASSERT_TRUE(waitFor([&] { return remotes[i]->driver() == RemoteModule::driverName; }));
        std::optional<std::string> path = remotes[i]->waitForHidrawNode();
        ASSERT_TRUE(path);
        HidrawNode node(*path);
        const Report shortest = isFirstGeneration(model) ? Report{0xFC, 0x00, 0x20} : Report{0xFB, 0x08, 0x00};
        EXPECT_THAT(passThrough(*remotes[i], node, {{"short", shortest}}), ElementsAreArray({shortest}));
    }
    for (size_t i = 0; i < strangers.size(); ++i) {
        EXPECT_EQ(strangers[i]->driver(), driversBefore[i]) << others[i].what;
    }

    ASSERT_EQ(RemoteModule::unload(), "");
    for (size_t i = 0; i < remotes.size(); ++i) {
        EXPECT_TRUE(waitFor([&] { return remotes[i]->driver() == "hid-generic"; })) << rawRemoteModels()[i].model;
    }
}

// A remote whose firmware describes itself otherwise keeps its own map, under the module.
TEST(RemoteModuleTest, LeavesAnUnexpectedMapAsItIs) {
    ASSERT_EQ(RemoteModule::load(), "");
    std::vector<uint8_t> map = laterGenerationReportMap();
    map[map.size() - 3] = 0x02;   // input 0x04 with other flags
    RawUhidRemote remote(rawRemoteModel("A2854").identity, map);
    ASSERT_TRUE(remote.waitForDriver());
    EXPECT_EQ(remote.driver(), RemoteModule::driverName);
    EXPECT_EQ(remote.device().reportMap(), map);
    std::optional<std::string> path = remote.waitForHidrawNode();
    ASSERT_TRUE(path);
    HidrawNode node(*path);
    EXPECT_THAT(passThrough(remote, node, {{"buttons", {0xFB, 0x01, 0x00}}, {"0x04", report({0x04}, 18)}}),
                ElementsAreArray({report({0x04}, 18)}));
    EXPECT_EQ(RemoteModule::unload(), "");
}

// What the whole-road tests rely on: a failed enable reaches the writer, a feature read gets the
// remote's answer, and a reconnect is a new node whose requests add to the same record.
TEST(RawUhidRemoteTest, AnswersRequestsAndKeepsItsRecordAcrossAReconnect) {
    ASSERT_EQ(RemoteModule::load(), "");
    RawUhidRemote remote(rawRemoteModel("A2540"));
    remote.setFeatureReport(0xB8, {0xB8, 0x01, 0x02});
    std::optional<std::string> path = remote.waitForHidrawNode();
    ASSERT_TRUE(path);
    {
        HidrawNode node(*path);
        remote.setSetReportError(EIO);
        EXPECT_EQ(node.setFeature({kEnableReport, kEnableValue}), EIO);
        EXPECT_EQ(std::get<Report>(node.getFeature(0xB8)), (Report{0xB8, 0x01, 0x02}));
        EXPECT_EQ(std::get<int>(node.getFeature(0x99)), EIO);
    }
    remote.setSetReportError(0);
    remote.destroy();
    ASSERT_TRUE(remote.create());
    path = remote.waitForHidrawNode();
    ASSERT_TRUE(path);
    HidrawNode node(*path);
    EXPECT_EQ(node.setFeature({kEnableReport, kEnableValue}), 0);
    EXPECT_EQ(remote.enableCount(), 2);
    EXPECT_EQ(remote.setReportCount(), 2);
    EXPECT_EQ(remote.requests().size(), 4u);
    EXPECT_THAT(passThrough(remote, node, {{"buttons", {0xFB, 0x20, 0x00}}}), ElementsAreArray({Report{0xFB, 0x20, 0x00}}));
    EXPECT_EQ(RemoteModule::unload(), "");
}

} // namespace
