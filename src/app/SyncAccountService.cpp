#include "app/SyncAccountService.h"

#include <mutex>

#include "Weave/NetworkAndStorage/CryptoUtils.h"
#include "kit/foundation/NoDestructor.h"

namespace tavrin {
namespace {

std::mutex& serviceMutex() {
    static kit::NoDestructor<std::mutex> mutex;
    return *mutex;
}

std::shared_ptr<SyncAccountService>& installedService() {
    static kit::NoDestructor<std::shared_ptr<SyncAccountService>> service;
    return *service;
}

}  // namespace

void SyncAccountService::discardManager() {
    CryptoUtils::discardManager();
}

void SyncAccountService::deletePrivateKeys() {
    CryptoUtils::deletePrivateKeys();
}

std::shared_ptr<SyncAccountService> SyncAccountService::shared() {
    std::lock_guard lock(serviceMutex());
    auto& service = installedService();
    if (!service) service = std::make_shared<SyncAccountService>();
    return service;
}

void SyncAccountService::setShared(std::shared_ptr<SyncAccountService> service) {
    std::lock_guard lock(serviceMutex());
    installedService() = std::move(service);
}

}  // namespace tavrin
