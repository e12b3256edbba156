/*
 * Unpacks a zip with the external unzip program and compares two folder trees, so that one
 * extraction can be checked against another. The comparison lists both trees by relative name,
 * then reads file contents only where names and sizes already match.
 */
#include "unzip_reference.h"

#include <filesystem>
#include <fstream>
#include <map>

#include "zv/win/process.h"

namespace fs = std::filesystem;

bool UnzipWithProgram(const std::string& zipPath, const std::string& folder, unsigned timeoutMs) {
    std::error_code ec;
    fs::create_directories(folder, ec);  // unzip makes only the last folder of the path
    // -o overwrites without asking; a prompt would otherwise hold the run until the timeout.
    auto pid = zv::win::StartProgram("\\usr\\bin\\unzip", {"-o", "-q", zipPath, "-d", folder}, "");
    uint32_t code = 1;
    // A failed start, a timeout or any nonzero exit code gives false; pid is tested before it is
    // dereferenced.
    return pid && zv::win::WaitForProgram(*pid, timeoutMs, &code) == zv::win::WaitResult::Exited && code == 0;
}

namespace {

// Relative name -> size of a file, or -1 for a folder.
std::map<std::string, std::intmax_t> ListTree(const std::string& root) {
    // The -1 keeps a folder distinct from an empty file, whose size is 0.
    std::map<std::string, std::intmax_t> tree;
    std::error_code ec;
    for (auto& e : fs::recursive_directory_iterator(root, ec))
        tree[fs::relative(e.path(), root).string()] =
            e.is_directory() ? -1 : static_cast<std::intmax_t>(e.file_size(ec));
    return tree;
}

bool SameBytes(const fs::path& a, const fs::path& b) {
    std::ifstream left(a, std::ios::binary), right(b, std::ios::binary);
    std::string x(1 << 16, '\0'), y(1 << 16, '\0');
    while (left && right) {
        left.read(x.data(), static_cast<std::streamsize>(x.size()));
        right.read(y.data(), static_cast<std::streamsize>(y.size()));
        if (left.gcount() != right.gcount() || x.compare(0, left.gcount(), y, 0, right.gcount()) != 0) return false;
    }
    // A 65536-byte file fills one read, and the next gets 0 bytes and ends both streams.
    return !left && !right;
}

}  // namespace

std::string TreeDifference(const std::string& left, const std::string& right) {
    auto a = ListTree(left), b = ListTree(right);
    for (const auto& [name, size] : a) {
        auto it = b.find(name);
        if (it == b.end()) return name + " only in " + left;
        if (it->second != size || (size >= 0 && !SameBytes(fs::path(left) / name, fs::path(right) / name)))
            return name + " differs";
    }
    // Shared names were compared above, so only missing ones remain.
    for (const auto& entry : b)
        if (!a.count(entry.first)) return entry.first + " only in " + right;
    return {};
}
