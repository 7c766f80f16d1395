#pragma once
// Test helpers for screens in a key window: putting a controller on screen and
// settling what that queued, and taking the overlays (alerts, sheets,
// popovers) down after a test. `KeyWindowTest` is the fixture of the tests
// that drive a plain root controller. Main thread only.

#include <gtest/gtest.h>

#include <memory>

#include "kit/device/Device.h"
#include "kit/foundation/TestDrain.h"
#include "kit/ui/ViewController.h"
#include "kit/ui/Window.h"

namespace kit::test {

// A new key and visible window showing `root`, with what showing it queued run.
std::shared_ptr<Window> showInKeyWindow(const std::shared_ptr<ViewController>& root);
// Takes every overlay off the screen and runs what that queued.
void clearOverlays();

// A plain root controller in a key window, on the manual clock, with the device at its
// defaults; the overlays a test left are taken down after it.
class KeyWindowTest : public ::testing::Test {
  protected:
    void SetUp() override {
        Device::resetToDefaults();
        root = std::make_shared<ViewController>();
        window = showInKeyWindow(root);
    }
    void TearDown() override { clearOverlays(); }

    ManualClockScope clock;
    std::shared_ptr<ViewController> root;
    std::shared_ptr<Window> window;
};

}  // namespace kit::test
