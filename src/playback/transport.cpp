#include "playback/transport.h"

#include "app/main_window.h"
#include "platform/clock.h"
#include "platform/window.h"

namespace qmv::playback {

void TogglePause() {}
void RefreshInfoFromPlayer() {}
void ApplyPendingSeek() {}

void StartPositionTimer() {
    platform::SetTimer(app::MainWindow, app::timer::Position, 1000);
}

void OnPositionTimer() {}

bool StopMeansTrackEnded() {
    if (JustStarted) {
        JustStarted = false;
        return false;
    }
    return TrackStarted && platform::GetTickCount() - TrackStartTick > 1500;
}

}  // namespace qmv::playback
