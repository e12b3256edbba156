// Files that the test hooks of file.h hold as a running program would, by Linux path; shared by the layer's file
// operations.
#pragma once

#include <optional>
#include <string>

#include "zv/win/file.h"

namespace zv::win::detail {

// How a test holds the file at the Linux path, if it does.
std::optional<FileUse> UseOf(const std::string& linuxPath);
// A held file that is renamed stays held under its new name.
void FollowRename(const std::string& from, const std::string& to);

}  // namespace zv::win::detail
