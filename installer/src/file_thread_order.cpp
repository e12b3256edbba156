// The orders in which the runs take packages: by name in the system code page, or by the version in a patch's
// name.
#include <array>
#include <cstdio>

#include "ansi_order.h"
#include "quillset/file_thread.h"

namespace {

using PackageVersion = std::array<unsigned, 4>;

// Four numbers read with "%u.%u.%u.%u.zip"; numbers that cannot be read stay 0.
PackageVersion ReadPackageVersion(const std::string& name) {
    PackageVersion v{};
    std::sscanf(name.c_str(), "%u.%u.%u.%u.zip", &v[0], &v[1], &v[2], &v[3]);
    return v;
}

bool VersionLess(const std::string& left, const std::string& right) {
    return ReadPackageVersion(left) < ReadPackageVersion(right);
}

}  // namespace

bool CFileThread::CompareComponentByName(const ComponentEntry& left, const ComponentEntry& right) {
    return AnsiLess(left.first, right.first);
}

bool CFileThread::ComparePatchVersion(const ComponentEntry& left, const ComponentEntry& right) {
    return VersionLess(left.first, right.first);
}

bool CFileThread::CompareExeEntryVersion(const ExeFileEntry& left, const ExeFileEntry& right) {
    return VersionLess(left.first, right.first);
}
