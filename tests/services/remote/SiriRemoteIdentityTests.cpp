/*
 * Checks how a remote is identified from Bluetooth device information: a seven-byte PnP value
 * decodes to a vendor source, vendor, product and version, and the first three select a model,
 * which gives a generation. The last test feeds characteristics one after another into a single
 * object that keeps its fields between calls, so its steps depend on their order.
 */
#include <gtest/gtest.h>

#include <vector>

#include "app/services/remote/SiriRemoteIdentity.h"

using namespace kestrovane;
using Model = SiriRemoteIdentity::Model;
using Generation = SiriRemoteIdentity::Generation;

namespace {

TEST(SiriRemoteIdentityTest, ModelTable) {
    struct Case { int64_t source, vendor, product; std::optional<Model> model; };
    // A vendor number counts together with its source: 76 matches under source 1 and 1452 under
    // source 2, and swapping them gives no model. Under source 2, product 789 matches but 788 does
    // not.
    const Case cases[] = {
        {1, 76, 614, Model::a1513}, {1, 76, 621, Model::a1962}, {1, 76, 788, Model::a2540},
        {1, 76, 789, Model::a2854}, {2, 1452, 789, Model::a2854}, {2, 76, 789, std::nullopt},
        {1, 1452, 789, std::nullopt}, {2, 1452, 788, std::nullopt}, {0, 76, 614, std::nullopt},
        {1, 76, 615, std::nullopt},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(SiriRemoteIdentity::model(c.source, c.vendor, c.product), c.model)
            << c.source << "/" << c.vendor << "/" << c.product;
    }
    EXPECT_EQ(Model(Model::a1962).generation(), Generation::first);
    EXPECT_EQ(Model(Model::a2540).generation(), Generation::second);
    EXPECT_EQ(Model(Model::a2854).generation(), Generation::third);
    EXPECT_EQ(Model::fromRawValue("A2540"), Model(Model::a2540));
    EXPECT_EQ(Model::fromRawValue("a2540"), std::nullopt);
    EXPECT_EQ(Generation::fromRawValue("third"), Generation(Generation::third));
}

TEST(SiriRemoteIdentityTest, PnpID) {
    const std::vector<uint8_t> usb{0x02, 0xAC, 0x05, 0x15, 0x03, 0x00, 0x01};
    auto identity = SiriRemoteIdentity::fromPnpID(usb);
    ASSERT_TRUE(identity);
    // After the source byte come three little-endian 16-bit fields: AC 05 is 0x05AC (1452), 15 03
    // is 0x0315 (789) and 00 01 is 0x0100.
    EXPECT_EQ(*identity, (SiriRemoteIdentity{2, 0x05AC, 0x0315, 0x0100}));
    EXPECT_EQ(SiriRemoteIdentity::model(identity->vendorIDSource, identity->vendorID, identity->productID),
              Model(Model::a2854));
    // One byte short, one byte long, then sources 0 and 3, which lie outside the accepted 1 and 2.
    for (const std::vector<uint8_t> &bad :
         {std::vector<uint8_t>{2, 0xAC, 5, 0x15, 3, 0}, std::vector<uint8_t>{2, 0xAC, 5, 0x15, 3, 0, 1, 0},
          std::vector<uint8_t>{0, 0xAC, 5, 0x15, 3, 0, 1}, std::vector<uint8_t>{3, 0xAC, 5, 0x15, 3, 0, 1}}) {
        EXPECT_EQ(SiriRemoteIdentity::fromPnpID(bad), std::nullopt);
    }
}

std::vector<uint8_t> bytes(std::string_view text) { return {text.begin(), text.end()}; }

TEST(BluetoothDeviceInformationTest, ReceivesCharacteristics) {
    BluetoothDeviceInformation info;
    info.receive("2A24", bytes(" A2854\n"));
    // The long lowercase UUID must be treated as the short form 2A25, and the trailing control
    // character is trimmed like the leading tab.
    info.receive("00002a25-0000-1000-8000-00805f9b34fb", bytes("\tSERIAL1\x01"));
    info.receive("2a50", std::vector<uint8_t>{1, 76, 0, 0x15, 3, 0, 1});
    info.receive("180A", bytes("ignored"));
    EXPECT_EQ(info.modelNumber, "A2854");
    EXPECT_EQ(info.serialNumber, "SERIAL1");
    EXPECT_EQ(info.identity, (SiriRemoteIdentity{1, 76, 789, 0x100}));

    // The explicit length 4 keeps the NUL, which a view built from the bare literal would drop.
    info.receive("2A24", bytes(std::string_view("   \0", 4)));   // only blanks and a NUL
    EXPECT_EQ(info.modelNumber, std::nullopt);
    info.receive("2A25", std::vector<uint8_t>{0xC3, 0x28});       // not UTF-8
    EXPECT_EQ(info.serialNumber, std::nullopt);
    info.receive("2A25", bytes("\xC2\xA0型号\xE3\x80\x80"));        // Unicode blanks trimmed
    EXPECT_EQ(info.serialNumber, "型号");
    info.receive("2A50", std::vector<uint8_t>{1, 2, 3});           // invalid PnP replaces with none
    EXPECT_EQ(info.identity, std::nullopt);
}

} // namespace
