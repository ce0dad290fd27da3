#pragma once

#include <QDBusMessage>
#include <QVariantMap>

#include "tools/bluetooth-report/BlueZReport.h"

// Reading BlueZ's and UPower's replies into the report builder's plain data, shared by the report
// program and the application, which asks over the bus it already holds.
namespace kestrovane::bluetooth_report {

// Bounds on what one reply may hold; the rest is left out. A real BlueZ lists a few dozen objects.
inline constexpr int maxObjects = 4096;
inline constexpr int maxInterfaces = 64;
inline constexpr int maxProperties = 256;

// The values the report uses (booleans, integers, doubles, strings, object paths); others dropped.
Properties plainProperties(const QVariantMap &properties);

// The tree of a GetManagedObjects reply; none when the reply is not an a{oa{sa{sv}}}.
std::optional<ObjectTree> managedObjects(const QDBusMessage &reply);

} // namespace kestrovane::bluetooth_report
