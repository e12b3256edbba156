// Zip packages made by the tests with the zip library's writer.
#pragma once

#include <string>
#include <vector>

struct ZipEntry {
    std::string name;  // stored as given (bytes), a trailing "/" makes a folder entry
    std::string data;
};

// Writes a zip at a Windows-form path; false when it cannot be written.
bool MakeZip(const std::string& windowsPath, const std::vector<ZipEntry>& entries);
