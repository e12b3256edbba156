#include "zip_writer.h"

#include <zip.h>

#include <filesystem>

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
    return zipClose(zip, nullptr) == ZIP_OK && ok;
}
