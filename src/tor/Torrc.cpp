#include "tor/Torrc.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cerrno>

#include "kit/foundation/Bundle.h"
#include "kit/foundation/Data.h"
#include "kit/foundation/FileManager.h"
#include "kit/foundation/Log.h"
#include "kit/foundation/Sandbox.h"

namespace tavrin {

namespace {

constexpr const char* kSpeedupBlock = "\nCircuitBuildTimeout 10\nNumEntryGuards 8\n";
constexpr const char* kBridgesHeader = "\nUseBridges 1\n";
constexpr std::size_t kFingerprintLength = 40;

bool isBlank(char c) {
    return c == ' ' || c == '\t';
}
bool isControl(char c) {
    return static_cast<unsigned char>(c) < 0x20 || c == 0x7f;
}
bool isDigit(char c) {
    return c >= '0' && c <= '9';
}
bool isHexDigit(char c) {
    return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

std::string trimBlanks(const std::string& text) {
    std::size_t start = 0;
    std::size_t end = text.size();
    while (start < end && isBlank(text[start])) ++start;
    while (end > start && isBlank(text[end - 1])) --end;
    return text.substr(start, end - start);
}

bool isPort(const std::string& text) {
    if (text.empty() || text.size() > 5) return false;
    for (char c : text) {
        if (!isDigit(c)) return false;
    }
    int port = std::stoi(text);
    return port >= 1 && port <= 65535;
}

void logError(const kit::Error& error) {
    KIT_LOG("Unresolved error %s, %s", error.localizedDescription().c_str(),
            error.userInfo().description().c_str());
}

kit::Error missingBundleTorrc(const std::string& path) {
    return kit::Error::withDescription(kit::kCocoaErrorDomain, 260,
                                       "The app bundle has no torrc at " + path);
}

}  // namespace

Torrc::Torrc(std::string path, std::optional<std::string> bundleTorrcPath)
    : path_(std::move(path)), bundleTorrcPath_(std::move(bundleTorrcPath)) {}

Torrc Torrc::standard() {
    return Torrc(kit::Sandbox::cachesDirectory() + "/torrc",
                 kit::Bundle::main()->pathForResource("torrc", ""));
}

kit::Result<std::string> Torrc::bundleTorrc() const {
    auto files = kit::FileManager::defaultManager();
    std::optional<kit::Data> contents;
    if (bundleTorrcPath_) contents = files->contentsAtPath(*bundleTorrcPath_);
    if (!contents) {
        kit::Error error = missingBundleTorrc(bundleTorrcPath_.value_or("(none)"));
        logError(error);
        KIT_LOG("(Source torrc %s doesnt exist)", bundleTorrcPath_.value_or("(none)").c_str());
        return error;
    }
    return contents->toString();
}

std::optional<kit::Error> Torrc::write(const std::string& text) const {
    auto files = kit::FileManager::defaultManager();
    kit::Error error(kit::kPOSIXErrorDomain, 0);
    if (!files->createFileAtPath(path_, kit::Data(text), &error)) {
        logError(error);
        return error;
    }
    // The protection is a second line of defence; failing to set it does not undo the write.
    files->setProtection(kit::NSFileProtectionCompleteUnlessOpen, path_);
    return std::nullopt;
}

std::optional<kit::Error> Torrc::initTorrc() const {
    auto files = kit::FileManager::defaultManager();
    if (files->fileExistsAtPath(path_)) return std::nullopt;
    auto bundle = bundleTorrc();
    if (!bundle.ok()) return bundle.error();
    return write(bundle.value());
}

std::optional<kit::Error> Torrc::restoreBundleTorrc() const {
    auto bundle = bundleTorrc();
    if (!bundle.ok()) return bundle.error();
    return write(bundle.value());
}

std::optional<kit::Error> Torrc::updateTorSpeedup() const {
    return append(kSpeedupBlock);
}

std::optional<kit::Error> Torrc::append(const std::string& block) const {
    auto files = kit::FileManager::defaultManager();
    if (!files->fileExistsAtPath(path_)) return std::nullopt;
    auto contents = files->contentsAtPath(path_);
    if (!contents) {
        kit::Error error =
            kit::Error::withDescription(kit::kPOSIXErrorDomain, EIO, "cannot read " + path_);
        logError(error);
        return error;
    }
    return write(contents->toString() + block);
}

Torrc::BridgeUpdate Torrc::updateTorrc(const std::vector<std::string>& bridgeConfs) const {
    BridgeUpdate update;
    update.confs = bridgeConfs;
    auto bundle = bundleTorrc();
    if (!bundle.ok()) {
        update.error = bundle.error();
        return update;
    }
    std::string text = bundle.value();
    std::string bridges;
    for (auto& conf : update.confs) {
        auto accepted = acceptableBridge(conf);
        if (!accepted) continue;
        conf = *accepted;
        bridges += "bridge " + conf + "\n";
        ++update.bridgeLinesWritten;
    }
    if (update.bridgeLinesWritten > 0) text += kBridgesHeader + bridges;
    if (auto error = write(text)) {
        update.error = error;
        update.bridgeLinesWritten = 0;
    }
    return update;
}

std::optional<std::string> Torrc::acceptableBridge(const std::string& conf) {
    std::string trimmed = trimBlanks(conf);
    for (char c : trimmed) {
        if (isControl(c)) return std::nullopt;
    }
    if (trimmed.empty() || trimmed == kBridgePlaceholder) return std::nullopt;

    std::size_t blank = trimmed.find(' ');
    std::string addressAndPort = trimmed.substr(0, blank);
    if (blank != std::string::npos) {
        std::size_t start = trimmed.find_first_not_of(' ', blank);
        std::string fingerprint = trimmed.substr(start);
        if (fingerprint.size() != kFingerprintLength) return std::nullopt;
        for (char c : fingerprint) {
            if (!isHexDigit(c)) return std::nullopt;
        }
    }
    std::size_t colon = addressAndPort.find(':');
    if (colon == std::string::npos || addressAndPort.find(':', colon + 1) != std::string::npos) {
        return std::nullopt;
    }
    if (!isValidIPAddress(addressAndPort.substr(0, colon))) return std::nullopt;
    if (!isPort(addressAndPort.substr(colon + 1))) return std::nullopt;
    return trimmed;
}

bool isValidIPAddress(const std::string& text) {
    in_addr v4{};
    in6_addr v6{};
    return inet_pton(AF_INET, text.c_str(), &v4) == 1 ||
           inet_pton(AF_INET6, text.c_str(), &v6) == 1;
}

}  // namespace tavrin
