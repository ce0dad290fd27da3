// The kernel tests create devices with uhid and uinput and read evdev nodes, so they run only in
// the test VM (tests/kernel/vm/run, the "kernel" test of CTest), never on the build machine.
#include <cstdio>
#include <filesystem>

#include <gmock/gmock.h>

#include <QCoreApplication>

int main(int argc, char **argv) {
    ::testing::InitGoogleMock(&argc, argv);
    const bool listing = ::testing::GTEST_FLAG(list_tests);
    if (!listing && (!std::filesystem::exists("/dev/uhid") || !std::filesystem::exists("/dev/uinput"))) {
        std::fprintf(stderr, "No /dev/uhid or /dev/uinput here: the kernel tests run in the test VM "
                             "(ctest -L kernel).\n");
        return 1;
    }
    QCoreApplication application(argc, argv);
    return RUN_ALL_TESTS();
}
