// The lines that tell what drops took since they were last told: into the log file as the archiver writes, or on
// standard error as the program ends.
#pragma once

#include <array>
#include <cstddef>
#include <string>

#include "RingControl.h"

namespace PF::Utils::LOG {

// Where the drop line of each cause ends in a text DropLines made (0 for a cause without one), in the order of the
// lines: a full ring's, a closed log's, then the file's.
using DropLineEnds = std::array<std::size_t, 3>;

// One line in the ordinary line format for each cause that dropped anything, in that order.
std::string DropLines(const Drops& drops, DropLineEnds& ends);
// The drops whose lines do not end within the first `held` bytes of the text: a later drop line tells them.
Drops Untold(const Drops& drops, const DropLineEnds& ends, std::size_t held);
// As the program ends, when no drop line will tell them any more: says on standard error what the drops since the last
// drop line took ("ZVRuntimeLog: " and the drop line's text).
void TellUntoldDrops();

}  // namespace PF::Utils::LOG
