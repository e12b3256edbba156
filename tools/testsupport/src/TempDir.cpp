/*
 * Makes a uniquely named folder that lasts as long as its object, and reads and writes whole files
 * byte for byte.
 */
#include "testsupport/TempDir.h"

#include <stdlib.h>

#include <fstream>
#include <iterator>
#include <stdexcept>

namespace Varnix::Testing {

TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "zv-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("cannot make a temporary folder");
    }
    // mkdtemp has replaced the X's in place, so pattern now holds the real name.
    mPath = pattern;
}

TempDir::~TempDir() {
    std::error_code ignored;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::filesystem::remove_all(mPath, ignored);
}

std::filesystem::path TempDir::Write(const std::string& name, const std::string& content) const {
    std::filesystem::path path = mPath / name;
    WriteFile(path.string(), content);
    return path;
}

void WriteFile(const std::string& path, const std::string& content) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << content;
}

std::string ReadFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    // A file that cannot be opened gives an empty string.
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

}  // namespace Varnix::Testing
