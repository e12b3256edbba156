#include "objectmodel/ClassVersion.h"

#include <cstdint>
#include <vector>

#include "SchemaRows.h"

namespace Varnix::PF::Serializer {

namespace {

std::map<std::uint32_t, std::uint32_t> InitClassVersionMap() {
    std::map<std::uint32_t, std::uint32_t> map;
    for (const SchemaRows::ClassRow& row : SchemaRows::Classes()) {
        map.emplace(row.classId, row.since);
    }
    return map;
}

constexpr std::uint32_t kNoClass = UINT32_MAX;

// The map's since-versions by class id (kNoClass where no class has the id): the schema's ids are small,
// so a check is one index instead of a map search.
const std::vector<std::uint32_t>& SinceVersionById() {
    static const std::vector<std::uint32_t> table = [] {
        const auto& map = ClassVersionMap();
        std::vector<std::uint32_t> byId(map.empty() ? 0 : std::size_t{map.rbegin()->first} + 1, kNoClass);
        for (const auto& [classId, since] : map) byId[classId] = since;
        return byId;
    }();
    return table;
}

// Built while the library loads, before any caller can look a class up.
[[maybe_unused]] const bool kBuiltAtLoad = (ClassVersionMap(), SinceVersionById(), true);

}  // namespace

// The verdict of CheckClassVersion as a code of this file. Each of the three codes keeps the line that logs and
// peers have always shown for it.
ResultCode CheckClassVersionCode(std::uint32_t classId, std::uint32_t projectVersion) {
    const std::int64_t verdict = CheckClassVersion(classId, projectVersion);
    if (verdict == -1) {
        return ZV_RESULT_CODE_AT(ERR, SEDE, VersionNotMactch, SEDE_CommonUtils_cpp, 32);
    }
    // A class id that the schema does not know.
    if (verdict == -2) {
        return ZV_RESULT_CODE_AT(ERR, SEDE, TypeNotFound, SEDE_CommonUtils_cpp, 36);
    }
    return ZV_RESULT_CODE_AT(SUCCESS, SEDE, OK, SEDE_CommonUtils_cpp, 38);
}

const std::map<std::uint32_t, std::uint32_t>& ClassVersionMap() {
    static const std::map<std::uint32_t, std::uint32_t> map = InitClassVersionMap();
    return map;
}

std::int64_t CheckClassVersion(std::uint32_t classId, std::uint32_t projectVersion) {
    const std::vector<std::uint32_t>& table = SinceVersionById();
    if (classId >= table.size() || table[classId] == kNoClass) {
        return -2;
    }
    return projectVersion < table[classId] ? -1 : 0;
}

}  // namespace Varnix::PF::Serializer
