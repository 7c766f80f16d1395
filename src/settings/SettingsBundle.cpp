#include "settings/SettingsBundle.h"

#include "kit/foundation/Bundle.h"
#include "kit/foundation/Log.h"
#include "kit/foundation/PropertyList.h"
#include "kit/foundation/UserDefaults.h"
#include "kit/foundation/Value.h"

namespace tavrin {

void SettingsBundle::registerDefaults() {
    auto bundle = kit::Bundle::main()->pathForResource("Settings", "bundle");
    if (!bundle) {
        KIT_LOG("The app bundle has no Settings.bundle: no defaults registered");
        return;
    }
    auto root = kit::PropertyList::read(*bundle + "/Root.plist");
    if (!root.ok()) {
        KIT_LOG("Settings.bundle/Root.plist cannot be read (%s): no defaults registered",
                root.error().localizedDescription().c_str());
        return;
    }
    kit::Value defaults = kit::Value::dictionary();
    for (const auto& specifier : (*root)["PreferenceSpecifiers"].arrayValue()) {
        auto key = specifier["Key"].string();
        const kit::Value& value = specifier["DefaultValue"];
        if (key && !value.isNull()) defaults.set(*key, value);
    }
    auto userDefaults = kit::UserDefaults::standard();
    userDefaults->registerDefaults(defaults);
    userDefaults->synchronize();
}

}  // namespace tavrin
