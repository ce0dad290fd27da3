#pragma once

#include <functional>
#include <memory>

#include "app/model/AppModel.h"
#include "support/ModelHarness.h"

namespace kestrovane::kerneltest {

// The application model over the real capture (udev, evdev and hidraw) and `poster`, the rest of the
// platform being `fakes`; started, with `configuration` saved first. A finished setup unless
// `setupDone` is false. The touch surface is the real provider's when `realTouch`, else a fake.
std::unique_ptr<AppModel> startModelOverKernel(testing::ModelHarness &fakes, platform::EventPoster &poster,
                                               AppConfiguration configuration, bool setupDone = true,
                                               bool realTouch = false);

// Runs the Qt loop (the capture's nodes) and the model's posted tasks until `done` (10 s at most).
bool waitForModel(testing::ModelHarness &fakes, const std::function<bool()> &done);

} // namespace kestrovane::kerneltest
