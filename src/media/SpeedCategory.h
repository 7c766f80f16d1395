#pragma once

// The device's speed class by hardware model, 1 the slowest: the movie player picks its decoder's
// loop-filter setting from it, and the browser core shares the same answer.

namespace tavrin {

// 1, 2 or 3, from the first prefix of the hardware model that fits; a model none fits (a
// desktop's "x86_64") is 3. Writes which class it found to the log.
int speedCategory();

}  // namespace tavrin
