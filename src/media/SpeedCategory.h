#pragma once

// The device's speed class, from its machine name: 1 for the oldest devices, 2 for the next
// generation, 3 for every other machine. The movie player chooses its decoder setting by it, and
// the browser core shares the same answer. Any thread.

#include <string>

namespace tavrin {

// The class of the machine named `machine` ("iPad3,4", "iPhone2,1", ...).
int speedCategoryOfMachine(const std::string& machine);
// The class of this device (its hardware model).
int speedCategory();

}  // namespace tavrin
