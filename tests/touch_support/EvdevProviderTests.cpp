#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <string>

#include "support/TemporaryDirectory.h"
#include "touch_support/FakeProviderControls.h"
#include "touch_support/KRMultitouchProvider.h"

namespace fs = std::filesystem;
using kestrovane::testing::TemporaryDirectory;

namespace {

// The provider built for the program, listing devices from a sysfs tree of the test's own.
class EvdevProviderTest : public ::testing::Test {
protected:
    TemporaryDirectory sys{"kestrovane-provider"};
    void *handle = dlopen(KR_TOUCH_PROVIDER_PATH, RTLD_NOW | RTLD_LOCAL);

    template <typename F> F get(const char *name) {
        void *symbol = dlsym(handle, name);
        F function;
        std::memcpy(&function, &symbol, sizeof function);
        return function;
    }

    void SetUp() override {
        ASSERT_NE(handle, nullptr) << dlerror();
        get<void (*)(const char *)>("KRMultitouchProviderSetSysfsRoot")(sys.path().c_str());
    }
    void TearDown() override {
        get<void (*)(const char *)>("KRMultitouchProviderSetSysfsRoot")(nullptr);
        dlclose(handle);
    }

    // class/input/eventN/device -> the input device "inputM" somewhere under devices/.
    void addNode(int event, int input, const std::string &bus, const char *abs) {
        fs::path device = fs::path("devices/hid/input") / ("input" + std::to_string(input));
        sys.write(device / "id/bustype", bus + "\n");
        sys.write(device / "capabilities/abs", abs);
        fs::create_directories(sys / "class/input" / ("event" + std::to_string(event)));
        fs::create_directory_symlink(sys / device, sys / "class/input" / ("event" + std::to_string(event)) / "device");
    }
};

TEST_F(EvdevProviderTest, ListsMultitouchNodesWithTheirInputDeviceAsID) {
    addNode(905, 17, "0005", kestrovane::testing::multitouchAbs);
    addNode(906, 20, "0018", kestrovane::testing::multitouchAbs);   // I2C: a laptop's own touchpad
    addNode(907, 21, "0005", "3\n");                                 // a plain absolute device
    addNode(908, 22, "0003", "60800000000003\n");                    // slots without tracking IDs

    auto createList = get<MTDeviceCreateListFunction>("MTDeviceCreateList");
    auto getID = get<MTDeviceGetDeviceIDFunction>("MTDeviceGetDeviceID");
    auto isBuiltIn = get<MTDeviceIsBuiltInFunction>("MTDeviceIsBuiltIn");
    auto isRunning = get<MTDeviceIsRunningFunction>("MTDeviceIsRunning");
    auto start = get<MTDeviceStartFunction>("MTDeviceStart");
    KRMTDeviceList *list = createList();
    ASSERT_NE(list, nullptr);
    std::map<uint64_t, bool> builtIn;
    for (size_t i = 0; i < list->count; i++) {
        uint64_t id = 0;
        ASSERT_EQ(getID(list->devices[i], &id), 0);
        builtIn[id] = isBuiltIn(list->devices[i]);
        EXPECT_FALSE(isRunning(list->devices[i]));
        // No /dev/input/event905 stands behind this tree: start fails and nothing runs.
        if (id == 18) {
            EXPECT_NE(start(list->devices[i], 0), 0);
        }
        EXPECT_FALSE(isRunning(list->devices[i]));
    }
    EXPECT_EQ(builtIn, (std::map<uint64_t, bool>{{18, false}, {21, true}}));
    list->object.release(&list->object);
}

} // namespace
