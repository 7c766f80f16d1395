#pragma once

// An application delegate for the tests of the sync screens: it records the alerts as
// "title: message", the progress messages and how often each other call came, answers
// `canConnectToInternet` with `internet`, and tells `onCall` the name of each call as it comes
// ("message TEXT", "login", "erase", ...). Tests only; main thread.

#include <functional>
#include <string>
#include <vector>

#include "Weave/NetworkAndStorage/WeaveService.h"

namespace tavrin::test {

class RecordingWeaveService : public WeaveService {
  public:
    void reportErrorWithInfo(const kit::Value& info) override {
        alerts.push_back(info[kErrorAlertTitleKey].description() + ": " +
                         info[kErrorAlertMessageKey].description());
        called("alert");
    }
    void reportAuthErrorWithMessage(const kit::Value&) override { called("auth alert"); }
    bool canConnectToInternet() override { return internet; }
    void startProgressSpinnersWithMessage(const std::string& m) override { called("start " + m); }
    void changeProgressSpinnersMessage(const std::string& m) override { called("message " + m); }
    void stopProgressSpinners() override {
        ++stops;
        called("stop");
    }
    void login() override {
        ++logins;
        called("login");
    }
    void refreshViews() override {
        ++refreshes;
        called("refresh");
    }
    void eraseAllUserData() override { called("erase"); }

    bool internet = true;
    std::vector<std::string> alerts;
    int stops = 0;
    int logins = 0;
    int refreshes = 0;
    std::function<void(const std::string&)> onCall;

  private:
    void called(const std::string& call) {
        if (onCall) onCall(call);
    }
};

}  // namespace tavrin::test
