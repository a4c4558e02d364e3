// A temporary device root for the library's tests: QMV_ROOT, QMV_HOME, QMV_CONFIG, HOME
// and XDG_CONFIG_HOME all point into one temporary folder, and the library's lists start
// empty.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/startup.h"
#include "config/settings.h"
#include "library/album_list.h"
#include "library/storage.h"
#include "platform/paths.h"
#include "platform/registry.h"
#include "playback/play_queue.h"
#include "support/environment.h"
#include "support/process.h"

namespace qmv::test {

class LibraryTest : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = base_ / "root";
        std::filesystem::create_directories(root_);
        std::filesystem::create_directories(base_ / "home");
        std::filesystem::create_directories(base_ / "config");
        SetEnv("QMV_ROOT", root_);
        SetEnv("QMV_HOME", base_ / "home");
        SetEnv("QMV_CONFIG", base_ / "config");
        SetEnv("HOME", root_ + "/home/user");
        SetEnv("XDG_CONFIG_HOME", std::nullopt);
        platform::ResetPathsFromEnvironment();
        platform::ResetRegistry();
        config::ResetSettingsToDefaults();
        ClearLibrary();
    }
    void TearDown() override {
        ClearLibrary();
        platform::ResetRegistry();
        while (!environment_.empty()) environment_.pop_back();  // newest first: the oldest value wins
        platform::ResetPathsFromEnvironment();
    }

    static void ClearLibrary() {
        using namespace library;
        AlbumFolderList.clear();
        LibraryTrackList.clear();
        BrowseList.clear();
        DisplayList.clear();
        AlbumTrackList.clear();
        FlipTrackList.clear();
        PlayQueue.clear();
        ReleaseAlbumTable();
        AlbumCount = LibraryTrackCount = PlayQueueCount = 0;
        CurrentQueueEntry = nullptr;
        CurrentAlbumIndex = 0;
        PlayQueueRoot.clear();
        MusicRoot.clear();
        BrowseFolder.clear();
        playback::CurrentTrackIndex = -1;
        config::DebugOn = 0;
    }

    // Sets a variable until the end of the test.
    void SetEnv(const std::string& name, const std::optional<std::string>& value) {
        environment_.push_back(std::make_unique<ScopedEnvironment>(name, value));
    }

    // A file or folder below the device root, by its device path with forward slashes.
    std::string Host(const std::string& relative) const { return root_ + "/" + relative; }
    void MakeFile(const std::string& relative, const std::string& content = "x") const {
        std::filesystem::path path = Host(relative);
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path) << content;
    }
    void MakeFolder(const std::string& relative) const { std::filesystem::create_directories(Host(relative)); }

    TempFolder base_;
    std::string root_;
    std::vector<std::unique_ptr<ScopedEnvironment>> environment_;
};


}  // namespace qmv::test
