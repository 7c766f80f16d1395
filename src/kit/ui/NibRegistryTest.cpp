/*
 * Registers a layout of two objects, loads it twice and checks that each load runs the builder
 * again and returns fresh objects in the same order, then that unregistering makes the name
 * unknown.
 */
#include "kit/ui/NibRegistry.h"

#include <gtest/gtest.h>

#include "kit/ui/Label.h"
#include "kit/ui/View.h"

namespace kit {
namespace {

// A row's layout: a view with a label outlet, and a second top-level object.
struct Row : View {
    std::shared_ptr<Label> name;
};

TEST(NibRegistryTest, ALayoutOfObjectsBuildsThemAnewInOrder) {
    int builds = 0;
    NibRegistry::registerObjects("RowCell", [&builds] {
        ++builds;
        auto row = std::make_shared<Row>();
        row->name = std::make_shared<Label>();
        row->addSubview(row->name);
        return std::vector<std::shared_ptr<View>>{row, std::make_shared<Label>()};
    });
    EXPECT_TRUE(NibRegistry::hasNib("RowCell"));

    auto first = NibRegistry::loadNibNamed("RowCell");
    auto second = NibRegistry::loadNibNamed("RowCell");
    ASSERT_EQ(first.size(), 2u);
    ASSERT_EQ(second.size(), 2u);
    EXPECT_EQ(builds, 2);
    // The registry returns plain View pointers; the cast shows that the concrete type and its
    // outlet survive.
    auto row = std::dynamic_pointer_cast<Row>(first.front());
    ASSERT_TRUE(row);
    ASSERT_TRUE(row->name);
    EXPECT_EQ(row->name->superview(), row);
    EXPECT_NE(first.front(), second.front());
    EXPECT_TRUE(std::dynamic_pointer_cast<Label>(first.back()));

    // The registry outlives this test while the builder refers to the local counter, so the entry
    // has to go before the test returns.
    NibRegistry::unregisterNib("RowCell");
    EXPECT_FALSE(NibRegistry::hasNib("RowCell"));
    EXPECT_TRUE(NibRegistry::loadNibNamed("RowCell").empty());
    EXPECT_TRUE(NibRegistry::loadNibNamed("NoSuchLayout").empty());
}

}  // namespace
}  // namespace kit
