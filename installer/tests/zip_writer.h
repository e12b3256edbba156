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

// Bytes like a text file's (they compress), and bytes that do not compress; the same for the same seed.
std::string TextLikeBytes(size_t size, unsigned seed);
std::string RandomBytes(size_t size, unsigned seed);
