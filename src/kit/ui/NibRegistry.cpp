/*
 * Maps layout names to builder functions and runs them on request. Views built for an owner and
 * lists of free-standing objects live in separate maps, so one name may have a builder of each
 * kind. Lookups of an unknown name return an empty result instead of failing.
 */
#include "kit/ui/NibRegistry.h"

#include <map>

#include "kit/ui/UIThread.h"

namespace kit {

namespace {
std::map<std::string, NibRegistry::Builder>& registry() {
    // A function-local static is created on first use, so registering does not depend on the order
    // in which globals are initialised.
    static std::map<std::string, NibRegistry::Builder> r;
    return r;
}
std::map<std::string, NibRegistry::ObjectsBuilder>& objectsRegistry() {
    static std::map<std::string, NibRegistry::ObjectsBuilder> r;
    return r;
}
}  // namespace

void NibRegistry::registerNib(const std::string& name, Builder builder) {
    KIT_UI_ASSERT_MAIN_THREAD();
    registry()[name] = std::move(builder);
}

void NibRegistry::registerObjects(const std::string& name, ObjectsBuilder builder) {
    KIT_UI_ASSERT_MAIN_THREAD();
    objectsRegistry()[name] = std::move(builder);
}

void NibRegistry::unregisterNib(const std::string& name) {
    registry().erase(name);
    objectsRegistry().erase(name);
}

bool NibRegistry::hasNib(const std::string& name) {
    return registry().count(name) > 0 || objectsRegistry().count(name) > 0;
}

std::shared_ptr<View> NibRegistry::instantiate(const std::string& name, ViewController& owner) {
    KIT_UI_ASSERT_MAIN_THREAD();
    auto it = registry().find(name);
    if (it == registry().end()) return {};
    // Copied so that a builder which replaces or removes its own entry does not destroy the
    // function being run.
    auto builder = it->second;
    return builder(owner);
}

}  // namespace kit

namespace kit {

std::vector<std::shared_ptr<View>> NibRegistry::loadNibNamed(const std::string& name) {
    KIT_UI_ASSERT_MAIN_THREAD();
    auto it = objectsRegistry().find(name);
    if (it == objectsRegistry().end()) return {};
    // (a copy: the builder may register layouts itself)
    auto builder = it->second;
    return builder();
}

}  // namespace kit
