// The transport and the queue report their texts and moves through their listeners; this
// program links playback and the rooms below it, no screen.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "device/motion_sensor.h"
#include "library/album_list.h"
#include "playback/play_queue.h"
#include "platform/text.h"
#include "playback/transport.h"
#include "support/environment.h"

namespace qmv {
namespace {

std::u16string Number(int32_t n) { return platform::FromUtf8(std::to_string(n)); }

// Appends every callback to one list as a word and its values, so a single comparison checks which
// reports came, what they carried and in which order.
class RecordingTransport final : public playback::TransportListener {
public:
    void TrackTextsChanged(std::u16string_view title, std::u16string_view, std::u16string_view) override {
        events.push_back(u"texts " + std::u16string(title));
    }
    void TimeTextsChanged(std::u16string_view elapsed, std::u16string_view remaining) override {
        events.push_back(u"times " + std::u16string(elapsed) + u" " + std::u16string(remaining));
    }
    void AlbumCounterChanged(std::u16string_view counter) override {
        events.push_back(u"counter " + std::u16string(counter));
    }
    void SeekTargetMoved(int32_t seconds) override { events.push_back(u"seek " + Number(seconds)); }
    // The value is dropped; only the fact that a position was reported is kept.
    void PositionRead(int32_t) override { events.push_back(u"position"); }
    void RestoredTrackLoaded() override { events.push_back(u"restored"); }
    std::vector<std::u16string> events;
};

// Works like the transport's recorder: one list for all callbacks, so the test can see that the
// track count is reported before the counter text.
class RecordingQueue final : public playback::QueueListener {
public:
    void TrackChanged() override { events.push_back(u"track"); }
    void CurrentAlbumChanged() override { events.push_back(u"album"); }
    void AlbumTrackListRead(int32_t trackCount) override {
        events.push_back(u"read " + Number(trackCount));
    }
    void AlbumTrackListRefreshed(std::u16string_view counter) override {
        events.push_back(u"refreshed " + std::u16string(counter));
    }
    void QueueStartedFromList() override { events.push_back(u"started"); }
    std::vector<std::u16string> events;
};

TEST(PlaybackReports, KeySeekingReportsTheTargetAndItsTimes) {
    RecordingTransport listener;
    playback::TransportEvents = &listener;
    playback::TrackDurationSeconds = 100;
    playback::PositionSeconds = 10;
    playback::SeekKeyDown(true, 0);
    // Detached before the checks and resets below, so the global pointer does not outlive the
    // local listener.
    playback::TransportEvents = nullptr;

    // 10 + 5 = 15 s: 15 - 100 - 0.9 = -85.9 remaining, shown truncated as -1:25.
    const std::vector<std::u16string> expected = {u"seek 15", u"times 0:15 -1:25"};
    EXPECT_EQ(listener.events, expected);
    EXPECT_EQ(playback::SeekTargetSeconds, 15);
    // The key press leaves the transport in a seek; this flag and the two times are globals that
    // later tests in the same program would inherit.
    playback::SeekInProgress = false;
    playback::TrackDurationSeconds = 0;
    playback::PositionSeconds = 0;
}

TEST(PlaybackReports, RereadingTheAlbumReportsItsTracksThenItsCounter) {
    test::ScopedRootAndHome folders("playback_reports_queue");
    for (const char* name : {"1.mp3", "2.mp3", "3.mp3"}) {
        const auto path = std::filesystem::path(folders.Root()) / "Music" / "A" / name;
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << "x";
    }
    // The queue holds one track while the folder holds three, so "read 3" can only come from
    // reading the folder, and "2 of 3" is the place of 2.mp3 among its files, not its place in the
    // queue.
    library::PlayQueue = {{u"\\Music\\A\\2.mp3", 0}};
    // Points into the queue's own storage, so the queue must not be changed while this entry is in
    // use.
    library::CurrentQueueEntry = &library::PlayQueue.front();

    RecordingQueue listener;
    playback::QueueEvents = &listener;
    playback::RefreshAlbumTrackList(false);
    playback::QueueEvents = nullptr;

    const std::vector<std::u16string> expected = {u"read 3", u"refreshed 2 of 3"};
    EXPECT_EQ(listener.events, expected);
    // Cleared before the queue is emptied, so the pointer never refers to a destroyed entry.
    library::CurrentQueueEntry = nullptr;
    library::PlayQueue.clear();
    library::AlbumTrackList.clear();
}

// A turn of the display is reported to whoever app handed in, from the old orientation to
// the new one; without anyone nothing happens.
TEST(DeviceReports, ADisplayTurnIsReportedFromTheOldOrientationToTheNew) {
    // Static, so the lambda below can use it without a capture.
    static std::vector<std::pair<int, int>> turns;
    // Made with no handler set: it must pass quietly and leave no pair, which is why three calls
    // give only two expected turns.
    device::ChangeOrientation(0, 1);
    device::DisplayTurned = [](int from, int to) { turns.emplace_back(from, to); };
    device::ChangeOrientation(0, 1);
    device::ChangeOrientation(1, 0);
    device::DisplayTurned = nullptr;
    EXPECT_EQ(turns, (std::vector<std::pair<int, int>>{{0, 1}, {1, 0}}));
}

}  // namespace
}  // namespace qmv
