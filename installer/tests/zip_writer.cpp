/*
 * Packs given entries into a zip file and makes repeatable filler bytes for them, so that the
 * tests need no stored archives.
 */
#include "zip_writer.h"

#include <zip.h>

#include <filesystem>
#include <random>

#include "zv/win/path.h"

bool MakeZip(const std::string& windowsPath, const std::vector<ZipEntry>& entries) {
    const std::string path = zv::win::ToLinuxPath(windowsPath);
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    zipFile zip = zipOpen64(path.c_str(), APPEND_STATUS_CREATE);
    if (!zip) return false;
    bool ok = true;
    for (const auto& e : entries) {
        zip_fileinfo info{};
        ok = ok && zipOpenNewFileInZip64(zip, e.name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                                         Z_DEFAULT_COMPRESSION, e.data.size() > 0xFFFFFFFFu) == ZIP_OK;
        ok = ok && (e.data.empty() ||
                    zipWriteInFileInZip(zip, e.data.data(), static_cast<unsigned>(e.data.size())) == ZIP_OK);
        ok = ok && zipCloseFileInZip(zip) == ZIP_OK;
    }
    // The close stands first in the condition because it must run even after a failed entry, to
    // release the archive.
    return zipClose(zip, nullptr) == ZIP_OK && ok;
}

std::string TextLikeBytes(size_t size, unsigned seed) {
    // The C++ standard fixes this engine's numbers for a given seed. They are used without a
    // distribution, whose results may differ between libraries.
    std::mt19937 random(seed);
    const char* words[] = {"alarm ", "tag ", "value ", "1024 ", "station\n", "PLC ", "recipe ", "0.5 "};
    std::string data;
    while (data.size() < size) data += words[random() % 8];
    data.resize(size);
    return data;
}

std::string RandomBytes(size_t size, unsigned seed) {
    std::mt19937 random(seed);
    std::string data(size, '\0');
    for (char& c : data) c = static_cast<char>(random());
    return data;
}
