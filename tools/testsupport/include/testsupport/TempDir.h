// A folder of its own below the system's temporary folder, removed with everything in it, and whole-file reads and
// writes for the files tests put there.
#pragma once

#include <filesystem>
#include <string>

namespace Varnix::Testing {

class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& Path() const { return mPath; }
    // The path of `name` in the folder.
    std::string operator/(const std::string& name) const { return (mPath / name).string(); }
    // Writes `content` to the file `name` in the folder and returns its path.
    std::filesystem::path Write(const std::string& name, const std::string& content) const;

private:
    std::filesystem::path mPath;
};

// Writes `content` to `path`, making its folders.
void WriteFile(const std::string& path, const std::string& content);
// The whole file; empty when it cannot be read.
std::string ReadFile(const std::string& path);

}  // namespace Varnix::Testing
