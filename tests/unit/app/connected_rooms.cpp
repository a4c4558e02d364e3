// Every unit test runs with the rooms connected as the program connects them at start-up.
#include "app/room_listeners.h"

namespace {
const bool RoomsConnected = (qmv::app::ConnectRooms(), true);
}  // namespace
