/*
 * Keeps the process-wide list of protocol classes and picks the one to load a request.
 * Registration puts a class at the front of a mutex-guarded list; lookup walks a copy of that list
 * and falls back to the file and data loaders. The property functions work on the request alone
 * and touch neither the list nor its lock.
 */
#include "kit/net/URLProtocol.h"

#include <algorithm>
#include <mutex>

#include "kit/foundation/NoDestructor.h"
#include "kit/net/DataURLProtocol.h"
#include "kit/net/FileURLProtocol.h"

namespace kit {

namespace {

struct Registry {
    std::mutex mutex;
    std::vector<URLProtocol::Class> classes;  // most recent first
};

Registry& registry() {
    // Never destroyed, so threads still running at process exit can go on using the list and its
    // mutex.
    static NoDestructor<Registry> instance;
    return *instance;
}

}  // namespace

URLProtocol::URLProtocol(URLRequest request, std::optional<CachedURLResponse> cachedResponse,
                         std::shared_ptr<URLProtocolClient> client)
    : request_(std::move(request)),
      cachedResponse_(std::move(cachedResponse)),
      client_(std::move(client)) {}

bool URLProtocol::registerClass(Class protocolClass) {
    auto& reg = registry();
    std::lock_guard lock(reg.mutex);
    // The name is checked under the same lock as the insert, so two threads can't both add it.
    for (const auto& c : reg.classes) {
        if (c.name == protocolClass.name) return false;
    }
    reg.classes.insert(reg.classes.begin(), std::move(protocolClass));
    return true;
}

void URLProtocol::unregisterClass(const std::string& name) {
    auto& reg = registry();
    std::lock_guard lock(reg.mutex);
    reg.classes.erase(std::remove_if(reg.classes.begin(), reg.classes.end(),
                                     [&](const Class& c) { return c.name == name; }),
                      reg.classes.end());
}

std::vector<URLProtocol::Class> URLProtocol::registeredClasses() {
    auto& reg = registry();
    std::lock_guard lock(reg.mutex);
    return reg.classes;
}

std::optional<URLProtocol::Class> URLProtocol::classForRequest(const URLRequest& request) {
    // The walk is over a copy with the lock released, so canInitWithRequest may itself register or
    // unregister classes without deadlock; such changes count from the next lookup.
    for (const auto& c : registeredClasses()) {
        if (c.canInitWithRequest(request)) return c;
    }
    static const Class file = URLProtocol::classOf<FileURLProtocol>("file");
    static const Class data = URLProtocol::classOf<DataURLProtocol>("data");
    // Asked last, so a registered class can take over file or data URLs.
    if (FileURLProtocol::canInitWithRequest(request)) return file;
    if (DataURLProtocol::canInitWithRequest(request)) return data;
    return std::nullopt;
}

Value URLProtocol::propertyForKey(const std::string& key, const URLRequest& request) {
    auto it = request.properties().find(key);
    return it == request.properties().end() ? Value() : it->second;
}

void URLProtocol::setProperty(Value value, const std::string& key, MutableURLRequest& request) {
    request.mutableProperties()[key] = std::move(value);
}

void URLProtocol::removePropertyForKey(const std::string& key, MutableURLRequest& request) {
    request.mutableProperties().erase(key);
}

}  // namespace kit
