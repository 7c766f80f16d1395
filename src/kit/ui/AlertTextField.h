#pragma once
// The text field of an alert in a text-input style: made here so that the
// alert depends on the text field in one place only. Main thread only.

#include <memory>

namespace kit {

class TextField;
class View;

// A new field for an alert (secure entry for the secure style).
std::shared_ptr<View> makeAlertTextField(bool secure);
// The field as a text field.
std::shared_ptr<TextField> alertTextField(const std::shared_ptr<View>& field);

}  // namespace kit
