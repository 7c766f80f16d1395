#pragma once
// The main-thread check every UI object makes in debug builds: the view
// tree, controllers and alerts are the main thread's alone, and a read from
// another thread is a fault the check catches where it happens.

#include <cassert>

#include "kit/foundation/Thread.h"

#ifndef NDEBUG
#define KIT_UI_ASSERT_MAIN_THREAD() \
    assert(::kit::isMainThread() && "UI object used off the main thread")
#else
#define KIT_UI_ASSERT_MAIN_THREAD() ((void)0)
#endif
