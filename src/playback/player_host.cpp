#include "playback/player_host.h"

namespace qmv::playback {

// No player is hosted yet: the program starts without sound and every call is a no-op.
int StartPlayerControl(platform::WindowHandle) { return 0; }
bool QueryPlayerControls() { return true; }
void PreparePlayer(int) {}
void SetPlayerVolume(int) {}
void PlayerPlay() {}
void StopPlayer() {}
void DisconnectPlayerEvents() {}
void ClosePlayerControl() {}

}  // namespace qmv::playback
