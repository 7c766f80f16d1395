/*
 * Holds one process-wide flag and a log of begin and end calls. Calls do not nest: a single end
 * stops receiving however many begins came before, and repeated calls are still logged.
 */
#include "kit/device/RemoteControlEvents.h"

namespace kit {

namespace {

struct State {
    bool receiving = false;
    std::vector<std::string> calls;
};

State& state() {
    static State s;
    return s;
}

}  // namespace

void RemoteControlEvents::beginReceiving() {
    state().receiving = true;
    state().calls.push_back("begin");
}

void RemoteControlEvents::endReceiving() {
    state().receiving = false;
    state().calls.push_back("end");
}

bool RemoteControlEvents::isReceiving() { return state().receiving; }

const std::vector<std::string>& RemoteControlEvents::recordedCalls() { return state().calls; }

void RemoteControlEvents::reset() { state() = State{}; }

}  // namespace kit
