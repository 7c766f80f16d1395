#pragma once

// The bookmark store of a test's sandbox: the path of "Settings.sqlite" in Library/Caches and a
// new context on it, as a new launch of the app makes one. Tests only; main thread.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "kit/data/ManagedObjectContext.h"
#include "kit/data/ManagedObjectModel.h"
#include "kit/data/PersistentStoreCoordinator.h"
#include "kit/foundation/Sandbox.h"
#include "settings/Bookmark.h"

namespace tavrin::test {

inline std::string bookmarkStorePath() {
    return kit::Sandbox::cachesDirectory() + "/Settings.sqlite";
}

inline std::shared_ptr<kit::ManagedObjectContext> openBookmarkContext() {
    auto model = std::make_shared<const kit::ManagedObjectModel>(
        std::vector<std::shared_ptr<const kit::EntityDescription>>{Bookmark::entityDescription()},
        1);
    auto coordinator = std::make_shared<kit::PersistentStoreCoordinator>(model);
    EXPECT_TRUE(coordinator->addSQLiteStore(bookmarkStorePath(), {}));
    return std::make_shared<kit::ManagedObjectContext>(coordinator);
}

}  // namespace tavrin::test
