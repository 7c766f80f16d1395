#pragma once

// The ground the sync screens' tests stand on: the app's bundle as the main bundle, the sync
// path table read afresh, a key window on the manual clock (kit::test::KeyWindowTest), a
// temporary sandbox and a recording WeaveService as the sync service; all undone after the test.
// Header-only, tests only; main thread.

#include <memory>

#include "Weave/NetworkAndStorage/Riruzoze.h"
#include "Weave/NetworkAndStorage/WeaveService.h"
#include "Weave/RecordingWeaveService.h"
#include "kit/foundation/Bundle.h"
#include "kit/foundation/TemporarySandbox.h"
#include "kit/ui/KeyWindowTestSupport.h"
#include "kit/ui/TestDriver.h"
#include "kit/ui/ViewController.h"

namespace tavrin::test {

class SyncScreenTest : public kit::test::KeyWindowTest {
  protected:
    void SetUp() override {
        kit::Bundle::setMainBundlePath(TAVRIN_BUNDLE_DIR);
        Riruzoze::forgetPathTable();
        KeyWindowTest::SetUp();
        gWeaveService = service;
    }
    void TearDown() override {
        gWeaveService.reset();
        KeyWindowTest::TearDown();
        Riruzoze::forgetPathTable();
        kit::Bundle::resetMainBundle();
    }
    // Presents `controller` over the root, without animation, and lets it settle.
    void presentOverRoot(const std::shared_ptr<kit::ViewController>& controller) {
        root->presentViewController(controller, false);
        kit::test::settle();
    }

    kit::test::TemporarySandbox sandbox;
    std::shared_ptr<RecordingWeaveService> service = std::make_shared<RecordingWeaveService>();
};

}  // namespace tavrin::test
