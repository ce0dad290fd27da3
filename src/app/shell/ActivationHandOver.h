#pragma once

#include <functional>

#include "app/shell/SingleInstance.h"

class QWidget;

namespace kestrovane {

// Shows `window` for another start of the program with that start's token, so the desktop
// raises it and ends its launch feedback: on Wayland Qt takes the token from
// XDG_ACTIVATION_TOKEN when it next activates a window; on X11 the startup id is completed on a
// helper thread (it waits on the X server) before `show` runs. Without a token `show` runs at once.
void showWithActivationToken(const ActivationToken &token, QWidget *window, std::function<void()> show);

} // namespace kestrovane
