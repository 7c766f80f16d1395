#pragma once

// What the browser's binaries on the private test network share beyond the tor folder's support:
// tor started in the prepared home, the URL protocol loading through its SOCKS port, and the
// watch on where this process's connections go.

#include <dirent.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "browser/SGHTTPURLProtocol.h"
#include "kit/foundation/RunLoop.h"
#include "tor/RecordingTorBrowserContainer.h"
#include "tor/TorController.h"
#include "tor/testnet/TestnetTestSupport.h"

namespace tavrin::test {

// Starts tor for `delegate` (which the caller keeps), waits until it first connected, then
// registers the URL protocol and points it at tor's SOCKS port. Answers the controller; nothing
// after a reported failure.
inline std::shared_ptr<TorController> startTorForTheProtocol(
    const std::shared_ptr<RecordingTorAppDelegate>& delegate) {
    auto controller = TorController::make(delegate);
    controller->startTor();
    if (!kit::RunLoop::main()->runUntil([&] { return controller->didFirstConnect(); }, 90)) {
        ADD_FAILURE() << "tor did not connect; last reply: " << controller->lastReply();
        return nullptr;
    }
    if (!registerURLProtocol()) {
        ADD_FAILURE() << "the URL protocol could not be registered";
        return nullptr;
    }
    SGHTTPURLProtocol::setTorSocksPortProvider([controller] { return controller->torSocksPort(); });
    return controller;
}

// Success when the process's network namespace has no interface but loopback: half of the
// proof that nothing leaves the machine, since there is nothing else to reach.
inline ::testing::AssertionResult onlyLoopbackInterface() {
    std::istringstream interfaces(readFile("/proc/self/net/dev"));
    std::string line;
    for (int heading = 0; heading < 2; ++heading) std::getline(interfaces, line);
    while (std::getline(interfaces, line)) {
        std::string name = line.substr(0, line.find(':'));
        name.erase(0, name.find_first_not_of(' '));
        if (name != "lo") {
            return ::testing::AssertionFailure()
                   << "interface " << name
                   << ": run inside a network namespace whose only interface is loopback";
        }
    }
    return ::testing::AssertionSuccess();
}

// One TCP connection of this process (listening sockets left out).
struct ProcessConnection {
    int localPort = 0;
    int remotePort = 0;
    bool loopback = true;  // the remote end is 127.0.0.1 or ::1
};

// This process's TCP connections, from its socket inodes and the namespace's connection tables.
inline std::vector<ProcessConnection> processConnections() {
    std::set<std::string> inodes;
    if (DIR* fds = ::opendir("/proc/self/fd")) {
        while (dirent* entry = ::readdir(fds)) {
            char target[128];
            std::string link = std::string("/proc/self/fd/") + entry->d_name;
            ssize_t n = ::readlink(link.c_str(), target, sizeof target - 1);
            if (n <= 0) continue;
            std::string text(target, static_cast<std::size_t>(n));
            if (text.rfind("socket:[", 0) == 0) inodes.insert(text.substr(8, text.size() - 9));
        }
        ::closedir(fds);
    }
    std::vector<ProcessConnection> connections;
    for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        std::istringstream lines(readFile(table));
        std::string line;
        std::getline(lines, line);  // the heading
        while (std::getline(lines, line)) {
            std::istringstream fields(line);
            std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
            fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >>
                timeout >> inode;
            if (!inodes.count(inode) || state == "0A") continue;  // not ours, or listening
            auto port = [](const std::string& endpoint) {
                return std::stoi(endpoint.substr(endpoint.find(':') + 1), nullptr, 16);
            };
            std::string address = remote.substr(0, remote.find(':'));
            ProcessConnection connection;
            connection.localPort = port(local);
            connection.remotePort = port(remote);
            connection.loopback = address == "0100007F" ||
                                  address == "00000000000000000000000001000000" ||
                                  address == "0000000000000000FFFF00000100007F";
            connections.push_back(connection);
        }
    }
    return connections;
}

}  // namespace tavrin::test
