/*
 * Defines the workspace logging category and writes its warning, a fixed sentence followed by the
 * caller's reason.
 */
#include "platform/linux/workspace/WorkspaceLog.h"

namespace kestrovane::platform {

Q_LOGGING_CATEGORY(workspaceLog, "kestrovane.workspace")

void logFrontUnknown(const QString &reason) {
    // Without noquote() the reason would be logged in quotes, with its own quotes escaped.
    qCWarning(workspaceLog).noquote() << "The front application is unknown, so per-application profiles do not "
                                         "apply:"
                                      << reason;
}

} // namespace kestrovane::platform
