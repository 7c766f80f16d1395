#include "kit/foundation/FileHandle.h"

#include <gtest/gtest.h>

#include <fstream>

#include "kit/foundation/FileManager.h"
#include "kit/foundation/Sandbox.h"
#include "kit/foundation/TemporarySandbox.h"

namespace kit {
namespace {

class FileHandleTest : public ::testing::Test {
  protected:
    test::TemporarySandbox sandbox_;
    std::string path_ = Sandbox::documentsDirectory() + "/file";
};

TEST_F(FileHandleTest, WritesAppendsReadsAndSeeks) {
    ASSERT_TRUE(
        FileManager::defaultManager()->createFileAtPath(path_, Data(std::string_view("hello"))));
    {
        auto writer = FileHandle::fileHandleForWritingAtPath(path_);
        ASSERT_TRUE(writer);
        EXPECT_EQ(writer->seekToEndOfFile(), 5u);
        ASSERT_TRUE(writer->writeData(Data(std::string_view(" world"))));
        EXPECT_EQ(writer->offsetInFile(), 11u);
        // writing from the start overwrites in place and does not truncate
        ASSERT_TRUE(writer->seekToFileOffset(0));
        ASSERT_TRUE(writer->writeData(Data(std::string_view("J"))));
        EXPECT_TRUE(writer->synchronizeFile());
    }
    auto reader = FileHandle::fileHandleForReadingAtPath(path_);
    ASSERT_TRUE(reader);
    EXPECT_EQ(reader->readDataOfLength(5)->toString(), "Jello");
    EXPECT_EQ(reader->readDataToEndOfFile()->toString(), " world");
    EXPECT_EQ(reader->readDataOfLength(4)->length(), 0u);  // at the end
    ASSERT_TRUE(reader->seekToFileOffset(6));
    EXPECT_EQ(reader->readDataOfLength(100)->toString(), "world");
    EXPECT_FALSE(reader->writeData(Data(std::string_view("x"))));  // opened for reading only

    auto updater = FileHandle::fileHandleForUpdatingAtPath(path_);
    ASSERT_TRUE(updater->truncateFileAtOffset(4));
    EXPECT_EQ(updater->offsetInFile(), 4u);
    ASSERT_TRUE(updater->seekToFileOffset(0));
    EXPECT_EQ(updater->readDataToEndOfFile()->toString(), "Jell");
    updater->closeFile();
    EXPECT_EQ(updater->fileDescriptor(), -1);
    Error error("", 0);
    EXPECT_FALSE(updater->writeData(Data(std::string_view("x")), &error));
    EXPECT_EQ(error.code(), EBADF);
    EXPECT_FALSE(updater->readDataToEndOfFile());
}

TEST_F(FileHandleTest, MissingFilesAndDirectoriesGiveNoHandle) {
    EXPECT_FALSE(FileHandle::fileHandleForReadingAtPath(path_));
    EXPECT_FALSE(FileHandle::fileHandleForWritingAtPath(path_));  // writing never creates
    EXPECT_FALSE(FileHandle::fileHandleForReadingAtPath(Sandbox::documentsDirectory()));
}

}  // namespace
}  // namespace kit
