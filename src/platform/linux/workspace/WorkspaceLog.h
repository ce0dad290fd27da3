#pragma once

#include <QLoggingCategory>
#include <QString>

namespace kestrovane::platform {

Q_DECLARE_LOGGING_CATEGORY(workspaceLog)

// Says in the log why the front application is unknown, so per-application profiles do not apply,
// and what the user can do. Backends call it once per cause.
void logFrontUnknown(const QString &reason);

} // namespace kestrovane::platform
