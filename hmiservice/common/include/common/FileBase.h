#pragma once

#include <cstdint>
#include <fstream>
#include <string>
#include <utility>

namespace Varnix::PF::Utility {

// A file that values read from the controller are written into, piece after piece, when a read asks for its
// result in a file rather than in memory. Whoever asks for it creates it; the readers only append and flush.
class FileBase {
public:
    // Creates the file at path, or empties it, for appending bytes.
    explicit FileBase(std::string path);
    virtual ~FileBase();
    FileBase(const FileBase&) = delete;
    FileBase& operator=(const FileBase&) = delete;

    // Appends length bytes after those of the previous call; false, and the file marked failed, when they
    // could not all be written.
    virtual bool WriteBinaryFile(const std::uint8_t* data, std::uint32_t length);

    // Hands what was written so far to the system. False, without doing anything, when the file did not open
    // or a write has failed.
    bool Flush();

    const std::string& Name() const { return m_name; }

private:
    std::string m_name;
    std::ofstream m_file;
    bool m_error = false;
};

}  // namespace Varnix::PF::Utility
