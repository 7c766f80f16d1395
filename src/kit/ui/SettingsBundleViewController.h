#pragma once
// kit::SettingsBundleViewController: the in-app screen that shows the app
// bundle's settings description ("Settings.bundle/Root.plist") and writes
// the user's changes into the standard user defaults at once: a toggle row
// flips its value, a choice row offers its titles in an action sheet, a text
// row writes when editing ends. Values shown are the user defaults' (stored
// or registered), else the description's defaults. "Done" dismisses the
// screen. A missing or broken description shows one row that says so and
// changes nothing. Main thread only.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kit/ui/SettingsSpecifier.h"
#include "kit/ui/ViewController.h"

namespace kit {

class NavigationBar;
class SettingsRow;

class SettingsBundleViewController : public ViewController {
  public:
    // Reads the description at `path` (the main bundle's settings bundle when empty).
    explicit SettingsBundleViewController(std::string path = {});
    std::string className() const override { return "SettingsBundleViewController"; }

    // The main bundle's "Settings.bundle/Root.plist", if the bundle has one.
    static std::optional<std::string> defaultPath();

    const std::vector<SettingsSpecifier>& specifiers() const { return specifiers_; }
    // Why the description could not be shown; empty when it could.
    const std::string& loadError() const { return error_; }
    // The value shown for `key` (user defaults, else the description's default).
    Value currentValue(const SettingsSpecifier& entry) const;
    // The row showing the entry titled `title`, if any.
    std::shared_ptr<SettingsRow> rowTitled(const std::string& title) const;

    void loadView() override;
    void viewWillAppear(bool animated) override;

  private:
    void refreshRows();
    void toggle(const SettingsSpecifier& entry);
    void choose(const SettingsSpecifier& entry, const std::shared_ptr<SettingsRow>& row);

    std::string path_;
    std::vector<SettingsSpecifier> specifiers_;
    std::string error_;
    std::vector<std::pair<std::size_t, std::shared_ptr<SettingsRow>>> rows_;
};

}  // namespace kit
