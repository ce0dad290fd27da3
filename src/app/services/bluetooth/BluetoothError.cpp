/*
 * Turns a failed status query into text for the user: the report tool's exit status becomes an
 * error value, which then yields a description and, for the three values the user can act on,
 * advice.
 */
#include "app/services/bluetooth/BluetoothError.h"

namespace kestrovane {

std::optional<LocalizedMessage> BluetoothError::advice() const {
    switch (value_) {
    case serviceUnavailable: return msg("请启动 bluetooth 服务（sudo systemctl start bluetooth），然后点“重新检测”。");
    case noAdapter: return msg("请接入或打开蓝牙适配器，然后点“重新检测”。");
    case toolMissing: return msg("请重新安装 Kestrovane。");
    default: return std::nullopt;
    }
}

// Exit status 0 falls into the default and gives `failed` too, so a caller must rule out success
// first.
BluetoothError BluetoothError::forExitStatus(int status) {
    switch (status) {
    case serviceUnavailableExitStatus: return serviceUnavailable;
    case noAdapterExitStatus: return noAdapter;
    default: return failed;
    }
}

LocalizedMessage BluetoothError::description() const {
    switch (value_) {
    case invalidSnapshot: return msg("无法解析蓝牙连接状态");
    case failed: return msg("蓝牙状态查询失败");
    case cancelled: return msg("蓝牙状态查询已取消");
    case timedOut: return msg("蓝牙状态查询超时");
    case oversized: return msg("蓝牙状态查询超出大小限制");
    case serviceUnavailable: return msg("蓝牙服务未运行");
    case noAdapter: return msg("未找到蓝牙适配器");
    case toolMissing: return msg("无法运行蓝牙状态程序 kestrovane-bluetooth-report");
    }
    // Reached only when `value_` matches no case above.
    return msg("蓝牙状态查询失败");
}

} // namespace kestrovane
