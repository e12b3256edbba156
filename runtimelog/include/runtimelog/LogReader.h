// Reading stored log records (LogHead, function name, program name, text, value) back into lines.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "runtimelog/LogHead.h"

namespace PF::Utils::LOG {

using LogLineMap = std::map<std::string, std::vector<std::string>>;

// Adds a program whose stored records the reader accepts.
void AddVaildProgram(const std::string& name);

// Reads the records of `buffer` into `lines`, keyed by program name, keeping only `program` when it is not empty.
// Returns (position reached, continuation): with continuation true the record whose head is left in `head` runs
// past the buffer, and the next call passes the bytes from that position with `continuation` set.
std::pair<std::uint64_t, bool> ParseLogline(LogHead& head, char* buffer, unsigned int size, bool continuation,
                                            LogLineMap& lines, std::string program);

// Reads every whole record of `buffer` into `lines`; a non-empty `extraProgram` is accepted from now on.
// Returns the position reached.
std::uint64_t ParseLogline(LogHead& head, char* buffer, unsigned int size, LogLineMap& lines, std::string extraProgram);

}  // namespace PF::Utils::LOG
