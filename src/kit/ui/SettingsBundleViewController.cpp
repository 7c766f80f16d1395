/*
 * Turns a settings description into a list of editable rows backed by the standard user defaults.
 * The constructor loads the description or records an error, and the view is later built from
 * whichever it got. Rows keep no values of their own making: a toggle or a choice writes to the
 * defaults and then refreshes all rows from there, while a text field writes when editing ends.
 * Rows and callbacks refer to entries by index, which works because the entries stay unchanged
 * after construction.
 */
#include "kit/ui/SettingsBundleViewController.h"

#include "kit/foundation/Bundle.h"
#include "kit/foundation/FileManager.h"
#include "kit/foundation/UserDefaults.h"
#include "kit/ui/ActionSheet.h"
#include "kit/ui/BarButtonItem.h"
#include "kit/ui/DeviceProfile.h"
#include "kit/ui/Label.h"
#include "kit/ui/NavigationBar.h"
#include "kit/ui/NavigationItem.h"
#include "kit/ui/SettingsRow.h"
#include "kit/ui/TextField.h"
#include "kit/ui/UILog.h"
#include "kit/ui/UIThread.h"

namespace kit {

namespace {
const double kRowHeight = 44;
const double kGroupHeight = 36;

// A string is shown as it is, null as empty text, and other values by their description.
std::string text(const Value& v) {
    if (auto s = v.string()) return *s;
    if (v.isNull()) return {};
    return v.description();
}
}  // namespace

// Checks only that the settings bundle is found; a missing Root.plist inside it shows up later, as
// a load error.
std::optional<std::string> SettingsBundleViewController::defaultPath() {
    auto dir = Bundle::main()->pathForResource("Settings", "bundle");
    if (!dir) return std::nullopt;
    return *dir + "/Root.plist";
}

SettingsBundleViewController::SettingsBundleViewController(std::string path)
    : path_(std::move(path)) {
    setTitle("Settings");
    if (path_.empty()) {
        auto p = defaultPath();
        if (!p) {
            error_ = "The app has no settings bundle";
        } else {
            path_ = *p;
        }
    }
    // Loading is skipped when no path was found, which keeps the first error. After any failure
    // the entries stay empty and the error text is what marks the failure.
    if (error_.empty()) {
        auto loaded = SettingsSpecifier::load(path_);
        if (loaded.ok())
            specifiers_ = *loaded;
        else
            error_ = loaded.error().localizedDescription();
    }
    if (!error_.empty()) uiLog(error_);
}

// An entry without a key, such as a heading, yields null. The default applies only when the lookup
// gives null, so a stored false or empty string still wins over it.
Value SettingsBundleViewController::currentValue(const SettingsSpecifier& entry) const {
    if (entry.key.empty()) return {};
    Value v = UserDefaults::standard()->objectForKey(entry.key);
    return v.isNull() ? entry.defaultValue : v;
}

// With duplicate titles the first row wins. Before the view is loaded there are no rows, so the
// result is empty.
std::shared_ptr<SettingsRow> SettingsBundleViewController::rowTitled(
    const std::string& title) const {
    for (auto& [i, row] : rows_) {
        if (row->title() == title) return row;
    }
    return {};
}

void SettingsBundleViewController::loadView() {
    Rect screen = ui::screenBounds();
    auto root = std::make_shared<View>(screen);
    root->setBackgroundColor(Color::white(0.94));
    root->setAutoresizingMask(Autoresizing::flexibleWidth | Autoresizing::flexibleHeight);
    auto bar = std::make_shared<NavigationBar>(Rect{0, 0, screen.width(), 44});
    auto item = navigationItem();
    // The controller owns the view and, through it, the callbacks; a strong pointer in them would
    // form a cycle and keep the screen alive.
    std::weak_ptr<SettingsBundleViewController> weak =
        std::static_pointer_cast<SettingsBundleViewController>(shared());
    item->setRightBarButtonItem(
        BarButtonItem::makeSystem(BarButtonSystemItem::done, [weak](BarButtonItem&) {
            if (auto s = weak.lock()) {
                UserDefaults::standard()->synchronize();
                s->dismissViewController(true);
            }
        }));
    bar->setItems({item});
    root->addSubview(bar);

    double y = 44;
    double width = screen.width();
    if (!error_.empty()) {
        auto label = std::make_shared<Label>(Rect{15, y + 10, width - 30, 60});
        label->setNumberOfLines(0);
        label->setText("Settings are not available: " + error_);
        root->addSubview(label);
        setView(root);
        return;
    }
    // `y` is the top of the next item, starting below the 44-point bar. A heading at 44 moves it
    // to 80, and a row placed there moves it to 124. Skipped entries leave no gap.
    for (std::size_t i = 0; i < specifiers_.size(); ++i) {
        const auto& entry = specifiers_[i];
        if (entry.kind == SettingsSpecifier::Kind::group) {
            auto label = std::make_shared<Label>(Rect{15, y + 12, width - 30, kGroupHeight - 14});
            label->setText(entry.title);
            label->setTextColor(Color::grayColor());
            label->setFont(Font::systemFont(13));
            label->setAutoresizingMask(Autoresizing::flexibleWidth);
            root->addSubview(label);
            y += kGroupHeight;
            continue;
        }
        if (entry.kind == SettingsSpecifier::Kind::other) continue;  // nothing this screen can edit
        std::shared_ptr<SettingsRow> row;
        std::function<void()> action;
        switch (entry.kind) {
            case SettingsSpecifier::Kind::toggle:
                action = [weak, i] {
                    if (auto s = weak.lock()) s->toggle(s->specifiers_[i]);
                };
                break;
            case SettingsSpecifier::Kind::multiValue:
                action = [weak, i] {
                    if (auto s = weak.lock())
                        s->choose(s->specifiers_[i], s->rows_.size()
                                                         ? s->rowTitled(s->specifiers_[i].title)
                                                         : nullptr);
                };
                break;
            default:
                break;
        }
        row = std::make_shared<SettingsRow>(Rect{0, y, width, kRowHeight}, entry.title, action);
        // These kinds are shown but cannot be edited here, so their rows are disabled.
        if (entry.kind == SettingsSpecifier::Kind::titleValue ||
            entry.kind == SettingsSpecifier::Kind::slider)
            row->setEnabled(false);
        if (entry.kind == SettingsSpecifier::Kind::textField) {
            auto field = std::make_shared<TextField>();
            field->setSecureTextEntry(entry.secure);
            field->setTextAlignment(TextAlignment::right);
            // The key is copied, so the callback depends neither on the loop's entry nor on the
            // controller.
            std::string key = entry.key;
            field->addTarget(
                [key](Control& c) {
                    auto& f = static_cast<TextField&>(c);
                    UserDefaults::standard()->setObject(Value(f.text()), key);
                },
                ControlEvent::editingDidEnd);
            row->setField(field);
        }
        root->addSubview(row);
        // The index is the entry's place in the description, not the row's place in this list.
        // With heading, switch, choice, text field the rows at 0, 1, 2 carry the indices 1, 2, 3.
        rows_.emplace_back(i, row);
        y += kRowHeight;
    }
    setView(root);
    refreshRows();
}

void SettingsBundleViewController::viewWillAppear(bool) {
    refreshRows();
}

void SettingsBundleViewController::refreshRows() {
    for (auto& [i, row] : rows_) {
        const auto& entry = specifiers_[i];
        Value v = currentValue(entry);
        switch (entry.kind) {
            case SettingsSpecifier::Kind::toggle:
                // On means equal to the entry's true value. If that value is a boolean, anything
                // that reads as true also counts; a custom true value such as a string needs an
                // exact match.
                row->setValueText(
                    v == entry.trueValue || (entry.trueValue.isBool() && v.boolValue()) ? "ON"
                                                                                        : "OFF");
                break;
            case SettingsSpecifier::Kind::multiValue:
                row->setValueText(entry.titleForValue(v));
                break;
            case SettingsSpecifier::Kind::textField:
                // A field being edited is left alone, since a refresh caused by another row would
                // overwrite text not yet saved.
                if (row->field() && !row->field()->isEditing()) row->field()->setText(text(v));
                break;
            default:
                row->setValueText(text(v));
                break;
        }
    }
}

void SettingsBundleViewController::toggle(const SettingsSpecifier& entry) {
    Value v = currentValue(entry);
    // The same test as in refreshRows; the two must agree, or a tap could store the state already
    // on display.
    bool on = v == entry.trueValue || (entry.trueValue.isBool() && v.boolValue());
    UserDefaults::standard()->setObject(on ? entry.falseValue : entry.trueValue, entry.key);
    refreshRows();
}

void SettingsBundleViewController::choose(const SettingsSpecifier& entry,
                                          const std::shared_ptr<SettingsRow>& row) {
    if (entry.titles.empty()) return;
    std::weak_ptr<SettingsBundleViewController> weak =
        std::static_pointer_cast<SettingsBundleViewController>(shared());
    std::size_t index = 0;
    // Finds the entry by address, so `entry` must be an element of `specifiers_` itself; a copy
    // would never match and the index would run to the end.
    for (; index < specifiers_.size() && &specifiers_[index] != &entry; ++index) {
    }
    ActionSheet::Delegate d;
    d.clickedButtonAtIndex = [weak, index](ActionSheet& sheet, int button) {
        auto s = weak.lock();
        if (!s || button < 0 || button == sheet.cancelButtonIndex()) return;
        const auto& sp = s->specifiers_[index];
        // Button numbers index the values directly, so a title without a matching value stores
        // nothing.
        if (static_cast<std::size_t>(button) >= sp.values.size()) return;
        UserDefaults::standard()->setObject(sp.values[static_cast<std::size_t>(button)], sp.key);
        s->refreshRows();
    };
    auto sheet =
        std::make_shared<ActionSheet>(entry.title, d, "Cancel", std::nullopt, entry.titles);
    // The sheet points at the tapped row when there is one, and otherwise opens from the whole
    // view.
    if (row)
        sheet->showFromRect(row->bounds(), row, true);
    else
        sheet->showInView(view());
}

}  // namespace kit
