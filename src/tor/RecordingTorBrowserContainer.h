#pragma once

// Test doubles for the two sides the control client talks to in the app: a browser container
// that records each call in order, and an application delegate that hands it out with the default
// home page. Main thread only, like the real ones.

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tor/TorBrowserContainer.h"
#include "tor/TorControllerDelegate.h"

namespace tavrin::test {

class RecordingTorBrowserContainer : public TorBrowserContainer {
  public:
    // "render <text>", "removeLoadingStatus", "openTor <url or (nil)> '<title>'",
    // "failure <reason>".
    std::vector<std::string> calls;

    void renderTorStatus(const std::string& status) override {
        calls.push_back("render " + status);
    }
    void removeLoadingStatus() override { calls.push_back("removeLoadingStatus"); }
    void openTor(const std::optional<kit::URL>& url, const std::string& title) override {
        calls.push_back("openTor " + (url ? url->absoluteString() : std::string("(nil)")) + " '" +
                        title + "'");
    }
    void renderTorFailure(const std::string& reason) override {
        calls.push_back("failure " + reason);
    }

    // The texts given to renderTorStatus, in order.
    std::vector<std::string> renders() const {
        std::vector<std::string> out;
        for (const auto& call : calls) {
            if (call.rfind("render ", 0) == 0) out.push_back(call.substr(7));
        }
        return out;
    }
    // The calls that are not renderTorStatus, in order.
    std::vector<std::string> otherCalls() const {
        std::vector<std::string> out;
        std::copy_if(calls.begin(), calls.end(), std::back_inserter(out),
                     [](const std::string& call) { return call.rfind("render ", 0) != 0; });
        return out;
    }
};

class RecordingTorAppDelegate : public TorControllerDelegate {
  public:
    std::shared_ptr<RecordingTorBrowserContainer> container =
        std::make_shared<RecordingTorBrowserContainer>();
    std::string home = "tavrinbrowser:home";

    std::shared_ptr<TorBrowserContainer> browserViewController() override { return container; }
    std::string homepage() override { return home; }
};

}  // namespace tavrin::test
