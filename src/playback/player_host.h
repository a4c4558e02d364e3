// The hosted media player: created at start-up, its events posted to the main window as
// commands, released at shutdown.
#pragma once

#include "platform/window.h"

namespace qmv::playback {

// 0 on success, -1 on failure.
int StartPlayerControl(platform::WindowHandle mainWindow);
// Asks the player for its controls; false when it has none.
bool QueryPlayerControls();
// Start-up: the volume, automatic start off, error dialogs off.
void PreparePlayer(int volume);
void SetPlayerVolume(int volume);
// Tells the player to play the loaded track.
void PlayerPlay();
void StopPlayer();
// Shutdown: the event connection, then the player itself.
void DisconnectPlayerEvents();
void ClosePlayerControl();

}  // namespace qmv::playback
