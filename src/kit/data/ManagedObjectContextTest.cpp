/*
 * Exercises the context, coordinator and model together against a real SQLite file in a temporary
 * sandbox. The fixture's open builds a new coordinator and context over the same path, so a second
 * call shows what is really in the file, apart from objects the first context holds in memory. The
 * tests cover pending changes, object identity, sorting, validation, migration, refused stores and
 * the thread check. The model here has version 2, which the migration cases depend on.
 */
#include "kit/data/ManagedObjectContext.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <fstream>
#include <thread>

#include "kit/data/SQLiteStatement.h"
#include "kit/foundation/FileManager.h"
#include "kit/foundation/TemporarySandbox.h"

namespace kit {
namespace {

// A subclass of its own lets a test check by dynamic cast that fetched objects have the entity's
// class.
class Note : public ManagedObject {
  public:
    using ManagedObject::ManagedObject;
    std::string text() const { return valueForKey("text").string().value_or(""); }
};

// Without rank this is the entity as the version 1 model has it, which the migration test uses to
// write an older store.
std::shared_ptr<const EntityDescription> noteEntity(bool withRank = true) {
    std::vector<AttributeDescription> attributes = {{"text", AttributeType::string, {}}};
    if (withRank) attributes.push_back({"rank", AttributeType::integer16, Value(0)});
    return std::make_shared<const EntityDescription>(
        "Note", std::move(attributes), [](std::shared_ptr<const EntityDescription> entity) {
            // The factory is what makes instances of this entity Note objects.
            return std::make_shared<Note>(std::move(entity));
        });
}

// Passes no factory, unlike noteEntity, and brings in the real and boolean attribute types.
std::shared_ptr<const EntityDescription> tagEntity() {
    return std::make_shared<const EntityDescription>(
        "Tag", std::vector<AttributeDescription>{{"label", AttributeType::string, {}},
                                                 {"weight", AttributeType::real, {}},
                                                 {"pinned", AttributeType::boolean, Value(false)}});
}

// At version 2, a store marked 1 gets migrated and one marked 3 is refused.
std::shared_ptr<const ManagedObjectModel> currentModel() {
    return std::make_shared<const ManagedObjectModel>(
        std::vector<std::shared_ptr<const EntityDescription>>{noteEntity(), tagEntity()}, 2);
}

class ManagedObjectContextTest : public ::testing::Test {
  protected:
    std::string storePath() const { return sandbox_.path() + "/Library/Caches/Test.sqlite"; }

    // A context over a coordinator that opened the store afresh.
    std::shared_ptr<ManagedObjectContext> open(
        std::shared_ptr<const ManagedObjectModel> model = currentModel(), Error* error = nullptr) {
        // Nothing is shared with earlier contexts but the file, so only saved changes show up. The
        // result is null when the store is refused.
        auto coordinator = std::make_shared<PersistentStoreCoordinator>(std::move(model));
        PersistentStoreCoordinator::StoreOptions options;
        options.fileProtection = NSFileProtectionCompleteUnlessOpen;
        if (!coordinator->addSQLiteStore(storePath(), options, error)) return nullptr;
        return std::make_shared<ManagedObjectContext>(coordinator);
    }

    std::vector<std::string> texts(ManagedObjectContext& context,
                                   std::vector<SortDescriptor> order = {}) {
        auto objects = context.executeFetchRequest({"Note", std::move(order)});
        std::vector<std::string> result;
        // If the fetch failed, value() throws, so the test fails instead of comparing an empty
        // list.
        for (const auto& object : objects.value())
            result.push_back(object->valueForKey("text").description());
        return result;
    }

    // The test framework builds a new fixture for each test, so no store is carried over from one
    // test to the next.
    test::TemporarySandbox sandbox_;
};

TEST_F(ManagedObjectContextTest, ChangesStayPendingUntilSaveAndThenPersist) {
    auto context = open();
    ASSERT_TRUE(context);
    EXPECT_EQ(FileManager::defaultManager()->protectionOfItemAtPath(storePath()),
              std::string(NSFileProtectionCompleteUnlessOpen));
    EXPECT_EQ(FileManager::defaultManager()->attributesOfItemAtPath(storePath())->posixPermissions,
              0600u);

    auto note = context->insertNewObject("Note");
    ASSERT_TRUE(note);
    EXPECT_FALSE(context->insertNewObject("Nothing"));
    EXPECT_EQ(note->valueForKey("rank"), Value(0)) << "new objects start with the defaults";
    note->setValue("first", "text");
    auto tag = context->insertNewObject("Tag");
    tag->setValue("x", "label");
    tag->setValue(2.5, "weight");
    tag->setValue(true, "pinned");

    EXPECT_TRUE(context->hasChanges());
    EXPECT_EQ(texts(*context), (std::vector<std::string>{"first"})) << "fetches see inserts";
    // Opens the same file a second time while the first context still holds its inserts.
    EXPECT_EQ(texts(*open()), std::vector<std::string>{}) << "nothing is written before save";

    Error error(kCocoaErrorDomain, 0);
    ASSERT_TRUE(context->save(&error)) << error.localizedDescription();
    EXPECT_FALSE(context->hasChanges());
    // The row key is set by save, from the keys the write returned.
    EXPECT_TRUE(note->rowKey());

    // A new context has no registered objects, so these values must come from the file.
    auto reopened = open();
    auto tags = reopened->executeFetchRequest(FetchRequest::fetchRequestWithEntityName("Tag"));
    ASSERT_EQ(tags->size(), 1u);
    EXPECT_EQ(tags->front()->valueForKey("label"), Value("x"));
    EXPECT_EQ(tags->front()->valueForKey("weight"), Value(2.5));
    EXPECT_EQ(tags->front()->valueForKey("pinned"), Value(true));

    note->setValue("changed", "text");
    // The tag was saved, so it is only marked here. Its row remains in the table until the next
    // save, yet the count below is already 0.
    context->deleteObject(tag);
    EXPECT_EQ(context->countForFetchRequest({"Tag", {}}), 0u) << "fetches leave deletions out";
    ASSERT_TRUE(context->save());
    // Saving a deletion detaches the object from its context.
    EXPECT_FALSE(tag->managedObjectContext());
    reopened = open();
    EXPECT_EQ(texts(*reopened), (std::vector<std::string>{"changed"}));
    EXPECT_EQ(reopened->countForFetchRequest({"Tag", {}}), 0u);
}

TEST_F(ManagedObjectContextTest, TwoFetchesGiveTheSameObjectsOfTheEntitysClass) {
    auto context = open();
    context->insertNewObject("Note")->setValue("a", "text");
    ASSERT_TRUE(context->save());

    // A context that did not insert the note has to build it from its row, through the entity's
    // factory.
    auto fresh = open();
    auto first = fresh->executeFetchRequest({"Note", {}});
    auto second = fresh->executeFetchRequest({"Note", {}});
    ASSERT_EQ(first->size(), 1u);
    EXPECT_EQ(first->front(), second->front());
    auto note = std::dynamic_pointer_cast<Note>(first->front());
    ASSERT_TRUE(note);
    EXPECT_EQ(note->text(), "a");

    // The row in the file still says "a". The next fetch reads that row but must hand out the
    // registered object with its unsaved text.
    note->setValue("unsaved", "text");
    EXPECT_EQ(
        std::dynamic_pointer_cast<Note>(fresh->executeFetchRequest({"Note", {}})->front())->text(),
        "unsaved")
        << "a fetch must not overwrite a pending change";
}

TEST_F(ManagedObjectContextTest, FetchSortsByItsDescriptors) {
    auto context = open();
    // The ranks hold a tie at 2, to bring in the second descriptor, as well as a negative number
    // and a null.
    const std::pair<const char*, Value> notes[] = {
        {"c", 2}, {"a", 1}, {"b", 2}, {"nil", Value()}, {"d", -3}};
    for (const auto& [text, rank] : notes) {
        auto note = context->insertNewObject("Note");
        note->setValue(text, "text");
        note->setValue(rank, "rank");
    }
    ASSERT_TRUE(context->save());
    auto reopened = open();
    // Ascending, null comes before -3, 1 and 2, and the tie at 2 is settled by text, b before c.
    EXPECT_EQ(texts(*reopened, {{"rank", true}, {"text", true}}),
              (std::vector<std::string>{"nil", "d", "a", "b", "c"}));
    // Both descriptors are reversed, so null goes last and c comes before b.
    EXPECT_EQ(texts(*reopened, {{"rank", false}, {"text", false}}),
              (std::vector<std::string>{"c", "b", "a", "d", "nil"}));
}

TEST_F(ManagedObjectContextTest, SaveRefusesValuesOfTheWrongTypeAndKeepsTheChanges) {
    auto context = open();
    auto note = context->insertNewObject("Note");
    note->setValue("kept", "text");
    ASSERT_TRUE(context->save());

    // Each value breaks the 16-bit integer attribute in its own way; 40000 is above the largest
    // value, 32767.
    const std::pair<const char*, Value> bad[] = {
        {"text in a number", Value("seven")},
        {"beyond 16 bits", Value(40000)},
        {"a fraction", Value(1.5)},
    };
    for (const auto& [name, value] : bad) {
        // A valid insert is pending next to the bad update, which shows that one bad value holds
        // back the whole save.
        auto other = context->insertNewObject("Note");
        other->setValue("new", "text");
        note->setValue(value, "rank");
        Error error(kCocoaErrorDomain, 0);
        EXPECT_FALSE(context->save(&error)) << name;
        EXPECT_EQ(error.code(), kValidationError) << name;
        EXPECT_TRUE(context->hasChanges()) << name;
        EXPECT_EQ(texts(*open()), (std::vector<std::string>{"kept"})) << name;
        // Drops the unsaved insert, so the next round starts with only the note's change pending.
        context->deleteObject(other);
    }
    // The lowest 16-bit value is still accepted. It also replaces the last bad value, which would
    // make the save fail again.
    note->setValue(-32768, "rank");
    EXPECT_TRUE(context->save());
}

TEST_F(ManagedObjectContextTest, AnOlderStoreIsMigratedAndKeepsItsRows) {
    {
        auto v1 = std::make_shared<const ManagedObjectModel>(
            std::vector<std::shared_ptr<const EntityDescription>>{noteEntity(false)}, 1);
        // The enclosing block drops this context and its coordinator before the store is opened
        // with the newer model.
        auto context = open(v1);
        ASSERT_TRUE(context);
        context->insertNewObject("Note")->setValue("old", "text");
        ASSERT_TRUE(context->save());
    }
    Error error(kCocoaErrorDomain, 0);
    auto context = open(currentModel(), &error);
    ASSERT_TRUE(context) << error.localizedDescription();
    auto notes = context->executeFetchRequest({"Note", {}});
    ASSERT_EQ(notes->size(), 1u);
    EXPECT_EQ(notes->front()->valueForKey("text"), Value("old"));
    EXPECT_EQ(notes->front()->valueForKey("rank"), Value(0)) << "a new column gets its default";
    // The older model had no such entity, so this count works only if migration created the table.
    EXPECT_EQ(context->countForFetchRequest({"Tag", {}}), 0u);
    // Reads the version straight from the file, to see that migration recorded the new one.
    auto db = SQLiteDatabase::open(storePath(), SQLiteDatabase::OpenMode::readWrite);
    EXPECT_EQ(db->userVersion(), 2);
}

TEST_F(ManagedObjectContextTest, StoresThatCannotBeOpenedOrMigratedAreRefusedWithAReason) {
    // Each case prepares a file with make and names the error code that opening it must give.
    struct Case {
        const char* name;
        std::function<void(const std::string&)> make;
        long code;
    };
    const Case cases[] = {
        {"garbage bytes",
         [](const std::string& path) {
             // These bytes lack the header of an SQLite file, so the check after opening rejects
             // them.
             std::ofstream(path, std::ios::binary) << std::string(2048, 'G');
         },
         kFileReadCorruptFileError},
        {"a newer model's store",
         [](const std::string& path) {
             auto db = SQLiteDatabase::open(path, SQLiteDatabase::OpenMode::readWriteCreate);
             db->setUserVersion(3);
         },
         kPersistentStoreIncompatibleVersionHashError},
        {"an attribute whose type changed",
         [](const std::string& path) {
             auto db = SQLiteDatabase::open(path, SQLiteDatabase::OpenMode::readWriteCreate);
             // The table has a row key and version 1 is older than the model's, so opening gets as
             // far as comparing column types, where rank fails.
             db->exec("CREATE TABLE Note (Z_PK INTEGER PRIMARY KEY, text TEXT, rank TEXT)");
             db->setUserVersion(1);
         },
         kMigrationError},
    };
    for (const auto& c : cases) {
        // Removes the file the previous case left. In the first round there is none, and the
        // result is ignored.
        std::remove(storePath().c_str());
        c.make(storePath());
        Error error(kCocoaErrorDomain, 0);
        EXPECT_FALSE(open(currentModel(), &error)) << c.name;
        EXPECT_EQ(error.code(), c.code) << c.name;
        EXPECT_FALSE(error.localizedDescription().empty()) << c.name;
    }
}

#ifndef NDEBUG
// Built only in debug builds, since the check it provokes is compiled out when NDEBUG is defined.
TEST_F(ManagedObjectContextTest, UseOffItsThreadStopsADebugBuild) {
    // This style runs the test binary anew for the child process instead of only forking, which
    // suits a statement that starts a thread.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    auto context = open();
    EXPECT_DEATH(
        {
            std::thread other([&] { context->insertNewObject("Note"); });
            other.join();
        },
        "used off the thread that made it");
}
#endif

}  // namespace
}  // namespace kit
