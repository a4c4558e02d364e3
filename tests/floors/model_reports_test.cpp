// The library's model reports the restored track and each new now-playing cover through its
// listeners; this program links the model and the rooms below it, nothing above.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "config/settings.h"
#include "library/album_art.h"
#include "library/album_list.h"
#include "library/storage.h"
#include "support/environment.h"

namespace qmv {
namespace {

// Copies the model's globals while the callback runs, not after it, so the test can tell whether
// the track was already current when the report came.
class RecordingRestore final : public library::RestoreListener {
public:
    void LastTrackRestored() override {
        ++reports;
        // A null entry is recorded as an empty path, so a report that comes too early fails the
        // comparison instead of crashing.
        entryAtReport = library::CurrentQueueEntry ? library::CurrentQueueEntry->path : u"";
        indexAtReport = library::CurrentTrackIndex;
    }
    int reports = 0;
    std::u16string entryAtReport;
    // Starts at -2 because -1 is the index this test resets the model to; a report that never came
    // stays distinct from one without a track.
    int32_t indexAtReport = -2;
};

class RecordingCover final : public library::CoverListener {
public:
    void NowPlayingCoverChanged() override {
        ++reports;
        coverFoundAtReport = library::CoverFound;
    }
    int reports = 0;
    // Starts true, so the false the test expects can only have been written by a report.
    bool coverFoundAtReport = true;
};

void WriteTrack(const std::filesystem::path& path) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << "not really audio";
}

TEST(ModelReports, RestoringTheLastTrackReportsItCurrentOnce) {
    test::ScopedRootAndHome folders("model_reports_restore");
    WriteTrack(std::filesystem::path(folders.Root()) / "Music" / "A" / "1.mp3");
    WriteTrack(std::filesystem::path(folders.Root()) / "Music" / "B" / "2.mp3");
    ASSERT_EQ(library::ScanLibrary(u"\\Music"), 2);
    library::MusicRoot = u"\\Music";
    config::LastMusic = u"\\Music\\B\\2.mp3";

    RecordingRestore listener;
    library::RestoreEvents = &listener;
    library::RestoreLastTrack();
    EXPECT_EQ(listener.reports, 1);
    EXPECT_EQ(listener.entryAtReport, u"\\Music\\B\\2.mp3") << "the entry is current when the report comes";
    EXPECT_EQ(listener.indexAtReport, 1);

    // A last track that is gone is not restored and not reported.
    config::LastMusic = u"\\Music\\C\\3.mp3";
    // The listener stays attached for this second call, so a wrong report would raise the count to
    // 2.
    library::RestoreLastTrack();
    EXPECT_EQ(listener.reports, 1);

    // The listener is a local of this test, so the global pointer to it has to go before it does.
    library::RestoreEvents = nullptr;
    library::ReleaseAlbumTable();
    library::PlayQueue.clear();
    library::CurrentQueueEntry = nullptr;
    library::CurrentTrackIndex = -1;
    config::LastMusic.clear();
}

TEST(ModelReports, AFolderWithoutACoverStillReportsTheCoverChanged) {
    test::ScopedRootAndHome folders("model_reports_cover");
    WriteTrack(std::filesystem::path(folders.Root()) / "Music" / "A" / "1.mp3");
    // Set to the opposite of the expected result, so the false seen in the report must come from
    // the load.
    library::CoverFound = true;

    RecordingCover listener;
    library::CoverEvents = &listener;
    library::LoadNowPlayingPicture(u"\\Music\\A");
    EXPECT_EQ(listener.reports, 1);
    EXPECT_FALSE(listener.coverFoundAtReport) << "the default cover is what the screen is told to show";
    library::CoverEvents = nullptr;
}

}  // namespace
}  // namespace qmv
