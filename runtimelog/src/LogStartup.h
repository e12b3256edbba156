// Library-internal steps of the start-up and close.
#pragma once

namespace PF::Utils::LOG {

// The start-up proper in process-local mode.
bool ConfigureAndStart();
// Obtains the ring block for the current mode and places the header.
bool SetupRing();
// Stops the archiver and releases the ring.
bool CloseReadThreadAndResource();

}  // namespace PF::Utils::LOG
