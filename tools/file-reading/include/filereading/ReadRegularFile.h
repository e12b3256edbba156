// Reading a file that a program is given by name on its command line.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace Varnix::FileReading {

// The whole of the file at `path` into `content`. Only a regular file of at most `limit` bytes is read: a folder
// would read as empty, and a pipe or a device would keep the program waiting or filling its memory. False, with
// "cannot read PATH: REASON" in `error`, where the file cannot be opened or read, is not a regular file ("not a
// regular file") or holds more than `limit` bytes ("larger than KIND may be", `kind` naming what the file is).
bool ReadRegularFile(const std::string& path, std::size_t limit, std::string_view kind, std::string& content,
                     std::string& error);

}  // namespace Varnix::FileReading
