#include "kit/ui/NibRegistry.h"

#include <map>

#include "kit/ui/UIThread.h"

namespace kit {

namespace {
std::map<std::string, NibRegistry::Builder>& registry() {
    static std::map<std::string, NibRegistry::Builder> r;
    return r;
}
}  // namespace

void NibRegistry::registerNib(const std::string& name, Builder builder) {
    KIT_UI_ASSERT_MAIN_THREAD();
    registry()[name] = std::move(builder);
}

void NibRegistry::unregisterNib(const std::string& name) {
    registry().erase(name);
}

bool NibRegistry::hasNib(const std::string& name) {
    return registry().count(name) > 0;
}

std::shared_ptr<View> NibRegistry::instantiate(const std::string& name, ViewController& owner) {
    KIT_UI_ASSERT_MAIN_THREAD();
    auto it = registry().find(name);
    if (it == registry().end()) return {};
    auto builder = it->second;
    return builder(owner);
}

}  // namespace kit
