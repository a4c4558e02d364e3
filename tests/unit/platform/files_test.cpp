/*
 * Exercises the file layer on a real disk: opening and moving files, device paths with
 * backslashes, whole-file reads, atomic replacement, exclusive creation and folder making. Each
 * test gets a fresh folder under /tmp, with a "root" folder inside it on which device paths land,
 * and the folder is deleted afterwards. Results are mostly checked through separate helpers or
 * std::filesystem, so that a fault in the code under test does not hide itself. Several tests also
 * list the folder at the end, to show that failed and successful writes alike leave no temporary
 * behind.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <thread>

#include "platform/files.h"
#include "platform/paths.h"
#include "platform/text.h"
#include "support/environment.h"
#include "support/files.h"

using namespace qmv::platform;
namespace fs = std::filesystem;

namespace {

// Owns the temporary folder of one test. Tests use base_ for host paths and root_ for what device
// paths should reach.
class FilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the chosen name over the X characters, so this must be a writable array
        // and not a pointer to a literal.
        char pattern[] = "/tmp/qmv-files-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        base_ = pattern;
        root_ = base_ / "root";
        fs::create_directories(root_);
        folders_.emplace(base_);
        // The paths are read again only after the scoped folders are in place, since they are
        // taken from the environment at this call.
        ResetPathsFromEnvironment();
    }
    void TearDown() override { fs::remove_all(base_); }

    std::vector<std::string> Entries(const fs::path& folder) {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
        // Directory iteration has no defined order, so the names are sorted to compare with a
        // fixed list.
        std::sort(names.begin(), names.end());
        return names;
    }

    fs::path base_;
    fs::path root_;
    std::optional<qmv::test::ScopedProgramFolders> folders_;
};

}  // namespace

TEST_F(FilesTest, WriteSeekAndReadBack) {
    std::string path = (base_ / "data.bin").string();
    {
        File file = File::OpenHost(path, File::Mode::CreateAlways);
        ASSERT_TRUE(file.IsOpen());
        ASSERT_TRUE(file.Write("hello world", 11));
        EXPECT_EQ(file.Size(), 11);
        ASSERT_TRUE(file.Seek(6));
        // The five bytes replace "world" from offset 6, so the length stays 11 and the content
        // becomes "hello there".
        ASSERT_TRUE(file.Write("there", 5));
        EXPECT_TRUE(file.Flush());
    }
    File file = File::OpenHost(path, File::Mode::Read);
    ASSERT_TRUE(file.IsOpen());
    char buffer[32] = {};
    EXPECT_EQ(file.Read(buffer, sizeof buffer), 11);
    EXPECT_EQ(std::string(buffer, 11), "hello there");
    // At the end of the file a read gives 0, which differs from the -1 that a closed file gives
    // below.
    EXPECT_EQ(file.Read(buffer, sizeof buffer), 0);
    EXPECT_FALSE(file.Write("x", 1));  // opened for reading only
    ASSERT_TRUE(file.Seek(6));
    EXPECT_EQ(file.Read(buffer, 3), 3);
    EXPECT_EQ(std::string(buffer, 3), "the");

    // Moving hands the descriptor over; the moved-from file is closed.
    File moved = std::move(file);
    EXPECT_FALSE(file.IsOpen());
    EXPECT_TRUE(moved.IsOpen());
    moved.Close();
    EXPECT_FALSE(moved.IsOpen());
    EXPECT_EQ(moved.Read(buffer, 1), -1);
}

TEST_F(FilesTest, OpenModes) {
    std::string path = (base_ / "modes.txt").string();
    EXPECT_FALSE(File::OpenHost(path, File::Mode::Read).IsOpen());  // missing
    {
        File file = File::OpenHost(path, File::Mode::ReadWrite);  // created
        ASSERT_TRUE(file.IsOpen());
        file.Write("abcdef", 6);
    }
    {
        File file = File::OpenHost(path, File::Mode::ReadWrite);  // kept
        EXPECT_EQ(file.Size(), 6);
        // An existing file is opened at offset 0 and is neither emptied nor appended to, so "XY"
        // replaces "ab" and the other four bytes remain.
        file.Write("XY", 2);
    }
    EXPECT_EQ(qmv::test::ReadWholeFile(path), "XYcdef");
    {
        File file = File::OpenHost(path, File::Mode::CreateAlways);  // emptied
        EXPECT_EQ(file.Size(), 0);
    }
    EXPECT_EQ(qmv::test::ReadWholeFile(path), "");
    EXPECT_FALSE(File::OpenHost(base_.string(), File::Mode::Read).IsOpen());  // a folder is no file
}

// A FIFO under a file's name opens in no mode and is no file; a folder neither. The opens
// run on a thread so that one that waits for a writer fails the test instead of hanging it.
TEST_F(FilesTest, OnlyARegularFileOpensAndNothingWaits) {
    ASSERT_EQ(mkfifo((root_ / "pipe.mp3").c_str(), 0600), 0);
    fs::create_directories(root_ / "folder.tag");
    std::atomic<bool> done{false};
    // The vector needs no lock, because the main thread looks at it only after the join.
    std::vector<std::string> opened;
    std::thread opener([&] {
        for (const char16_t* path : {u"\\pipe.mp3", u"\\folder.tag"})
            for (File::Mode mode : {File::Mode::Read, File::Mode::ReadWrite, File::Mode::CreateAlways})
                if (File::Open(path, mode).IsOpen()) opened.push_back(ToUtf8(path) + " " + std::to_string(int(mode)));
        done = true;
    });
    for (int i = 0; i < 500 && !done; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (!done) {
        // Let the waiting open go on, so that the thread can end.
        int writer = open((root_ / "pipe.mp3").c_str(), O_WRONLY | O_NONBLOCK);
        if (writer >= 0) close(writer);
    }
    opener.join();
    EXPECT_TRUE(done.load()) << "an open waited for the FIFO's writer";
    // The streamed text is evaluated only when the check fails, so front() is never called on an
    // empty vector.
    EXPECT_TRUE(opened.empty()) << opened.front();
    EXPECT_FALSE(FileExists(u"\\pipe.mp3"));
    EXPECT_FALSE(FileExists(u"\\folder.tag"));
    // The CreateAlways attempts must not have removed the FIFO or put a regular file in its place.
    EXPECT_TRUE(fs::exists(root_ / "pipe.mp3"));
    EXPECT_FALSE(ReadWholeFile((root_ / "pipe.mp3").string()).has_value());
}

TEST_F(FilesTest, DevicePathsLieUnderTheRoot) {
    fs::create_directories(root_ / "Storage Card" / "Music");
    // The temporary stream closes at the end of this statement, so the three bytes are on disk
    // before the checks below.
    std::ofstream(root_ / "Storage Card" / "Music" / "a.mp3") << "ID3";
    EXPECT_TRUE(FileExists(u"\\Storage Card\\Music\\a.mp3"));
    // Each query answers for its own kind only: a folder is not an existing file, and below a file
    // is not an existing folder.
    EXPECT_FALSE(FileExists(u"\\Storage Card\\Music"));
    EXPECT_FALSE(FileExists(u"\\Storage Card\\Music\\b.mp3"));
    EXPECT_TRUE(FolderExists(u"\\Storage Card\\Music"));
    EXPECT_FALSE(FolderExists(u"\\Storage Card\\Music\\a.mp3"));
    EXPECT_FALSE(FolderExists(u"\\Nothing"));

    File file = File::Open(u"\\Storage Card\\Music\\a.mp3", File::Mode::Read);
    ASSERT_TRUE(file.IsOpen());
    char buffer[8] = {};
    EXPECT_EQ(file.Read(buffer, sizeof buffer), 3);
    EXPECT_EQ(std::string(buffer, 3), "ID3");
}

TEST_F(FilesTest, ReadWholeFile) {
    EXPECT_FALSE(ReadWholeFile((base_ / "missing").string()).has_value());
    std::ofstream(base_ / "empty");
    auto empty = ReadWholeFile((base_ / "empty").string());
    // An empty file gives an empty value, while a missing file gives no value, so callers can tell
    // the two apart.
    ASSERT_TRUE(empty.has_value());
    EXPECT_TRUE(empty->empty());

    std::string big(100000, '\0');
    // Since 7 is odd, i * 7 runs through all 256 byte values, including zero bytes and line ends,
    // which a text-minded read would damage. The size makes it likely that a reader with a small
    // buffer has to loop.
    for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7);
    std::ofstream(base_ / "big", std::ios::binary) << big;
    auto read = ReadWholeFile((base_ / "big").string());
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(std::string(read->begin(), read->end()), big);
}

TEST_F(FilesTest, ReplaceFileAtomicallyCreatesFoldersAndReplaces) {
    // Neither "a" nor "b" exists yet, so the first replacement has to make both folders.
    fs::path target = base_ / "a" / "b" / "settings.txt";
    ASSERT_TRUE(ReplaceFileAtomically(target.string(), "first", 5));
    EXPECT_EQ(qmv::test::ReadWholeFile(target), "first");
    ASSERT_TRUE(ReplaceFileAtomically(target.string(), "second version", 14));
    EXPECT_EQ(qmv::test::ReadWholeFile(target), "second version");
    // The mode is set to 0600 by hand, and the next replacement must leave the file with exactly
    // that mode. A new file with default permissions would often be readable by others.
    fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write);
    // A size of zero is a valid request that empties the file, not an error.
    ASSERT_TRUE(ReplaceFileAtomically(target.string(), "", 0));
    EXPECT_EQ(fs::status(target).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(qmv::test::ReadWholeFile(target), "");
    EXPECT_EQ(Entries(target.parent_path()), std::vector<std::string>{"settings.txt"});  // no temporary left
}

TEST_F(FilesTest, FailedReplacementLeavesTheTargetAndNoTemporary) {
    // A folder with something in it cannot be replaced by a file.
    fs::path target = base_ / "busy";
    fs::create_directories(target / "inside");
    EXPECT_FALSE(ReplaceFileAtomically(target.string(), "data", 4));
    EXPECT_TRUE(fs::is_directory(target / "inside"));
    // "root" comes from SetUp. A temporary left beside the target would show up as a third name.
    EXPECT_EQ(Entries(base_), (std::vector<std::string>{"busy", "root"}));

    // A file in the way of a folder to be made.
    std::ofstream(base_ / "plain") << "keep";
    EXPECT_FALSE(ReplaceFileAtomically((base_ / "plain" / "x.txt").string(), "data", 4));
    EXPECT_EQ(qmv::test::ReadWholeFile(base_ / "plain"), "keep");
    // An empty path names no target, so it is refused.
    EXPECT_FALSE(ReplaceFileAtomically("", "data", 4));
}

TEST_F(FilesTest, CreateFileExclusivelyWritesAWholeFileOnlyWhereTheNameIsFree) {
    const fs::path folder = base_ / "album";
    fs::create_directories(folder);
    const fs::path target = folder / "folder.jpg";
    ASSERT_TRUE(CreateFileExclusively(target.string(), "picture", 7));
    EXPECT_EQ(qmv::test::ReadWholeFile(target), "picture");

    // Taken: by the file just made, by a link to nowhere, by a folder. Each stays as it was.
    EXPECT_FALSE(CreateFileExclusively(target.string(), "other", 5));
    EXPECT_EQ(qmv::test::ReadWholeFile(target), "picture");
    // The link dangles, so a check that follows links would find nothing here and take the name as
    // free. The name itself counts, and writing through the link would create missing.jpg.
    fs::create_symlink(folder / "missing.jpg", folder / "cover.jpg");
    EXPECT_FALSE(CreateFileExclusively((folder / "cover.jpg").string(), "other", 5));
    EXPECT_FALSE(fs::exists(folder / "missing.jpg")) << "the link's target is not created";
    fs::create_directories(folder / "sub");
    EXPECT_FALSE(CreateFileExclusively((folder / "sub").string(), "other", 5));
    // The listing shows the dangling link by its own name, so three entries are expected and any
    // leftover would be a fourth.
    EXPECT_EQ(Entries(folder), (std::vector<std::string>{"cover.jpg", "folder.jpg", "sub"})) << "no temporary left";

    // A folder that is not there is not made.
    EXPECT_FALSE(CreateFileExclusively((base_ / "none" / "folder.jpg").string(), "x", 1));
    EXPECT_FALSE(fs::exists(base_ / "none"));
}

TEST_F(FilesTest, CreateFileExclusivelyRacedByTwoThreadsLeavesOneWholeWinner) {
    // Each thread writes a single letter, so a file mixed from both writers or cut short would
    // match neither string.
    const std::string a(100000, 'a'), b(100000, 'b');
    for (int round = 0; round < 50; ++round) {
        const fs::path target = base_ / ("race" + std::to_string(round));
        bool wonA = false, wonB = false;
        std::thread first([&] { wonA = CreateFileExclusively(target.string(), a.data(), a.size()); });
        std::thread second([&] { wonB = CreateFileExclusively(target.string(), b.data(), b.size()); });
        first.join();
        second.join();
        // Exactly one call may succeed. Both threads are joined before the flags are read, and
        // each thread writes only its own flag.
        ASSERT_NE(wonA, wonB) << "round " << round;
        EXPECT_EQ(qmv::test::ReadWholeFile(target), wonA ? a : b) << "round " << round;
    }
    // The 50 target files and the "root" folder make 51 entries.
    EXPECT_EQ(Entries(base_).size(), 51u) << "no temporary left";
}

TEST_F(FilesTest, MakeFolders) {
    fs::path deep = base_ / "one" / "two" / "three";
    ASSERT_TRUE(MakeFolders(deep.string()));
    EXPECT_TRUE(fs::is_directory(deep));
    EXPECT_TRUE(MakeFolders(deep.string()));  // already there
    EXPECT_TRUE(MakeFolders(deep.string() + "/"));

    fs::path secret = base_ / "private" / "qmv";
    // With true as the second argument the folder must end up with mode 0700, open to its owner
    // alone.
    ASSERT_TRUE(MakeFolders(secret.string(), true));
    EXPECT_EQ(fs::status(secret).permissions() & fs::perms::all, fs::perms::owner_all);

    // A plain file blocks the path both as its last part and as a parent, and in each case the
    // call fails.
    std::ofstream(base_ / "file") << "x";
    EXPECT_FALSE(MakeFolders((base_ / "file").string()));
    EXPECT_FALSE(MakeFolders((base_ / "file" / "below").string()));
    EXPECT_FALSE(MakeFolders(""));
}
