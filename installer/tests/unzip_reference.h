// The unzip program as the reference extraction, and a comparison of two extracted trees.
#pragma once

#include <string>

// Runs unzip on the archive into the folder (Linux paths), waiting at most `timeoutMs`; true when it ended well.
bool UnzipWithProgram(const std::string& zipPath, const std::string& folder, unsigned timeoutMs);

// Empty when both folders hold the same names, kinds and file bytes; otherwise the first difference.
std::string TreeDifference(const std::string& left, const std::string& right);
