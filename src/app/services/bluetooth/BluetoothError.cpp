#include "app/services/bluetooth/BluetoothError.h"

namespace kestrovane {

LocalizedMessage BluetoothError::description() const {
    switch (value_) {
    case invalidSnapshot: return msg("无法解析蓝牙连接状态");
    case failed: return msg("蓝牙状态查询失败");
    case cancelled: return msg("蓝牙状态查询已取消");
    case timedOut: return msg("蓝牙状态查询超时");
    case oversized: return msg("蓝牙状态查询超出大小限制");
    }
    return msg("蓝牙状态查询失败");
}

} // namespace kestrovane
