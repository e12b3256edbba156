// Whole files read through the platform layer.
#pragma once

#include <optional>
#include <string>

// The file's bytes, or nothing when it cannot be opened or read.
std::optional<std::string> ReadWholeFile(const std::string& path);
