// The listeners app hands to the lower rooms at start-up: what each room reports, turned into
// the calls of the rooms above it. UI thread only.
#pragma once

namespace qmv::app {

// Hands every listener and start-up function to its room; calling it again changes nothing.
void ConnectRooms();

}  // namespace qmv::app
