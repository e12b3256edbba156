#include "serializer/AccessorTable.h"

#include <algorithm>
#include <initializer_list>

#include "serializer/ArrayAccessors.h"
#include "serializer/MapAccessors.h"
#include "serializer/ScalarAccessors.h"
#include "serializer/StringAccessors.h"
#include "serializer/VectorAccessors.h"

namespace Varnix::PF::Serializer {
namespace {

template <class Getter, class Setter>
void AddFamily(std::vector<AccessorFamilyEntry>& table, std::initializer_list<std::uint32_t> memberTypeIds) {
    for (std::uint32_t id : memberTypeIds) {
        table.push_back({id,
                         [](void* address, std::uint32_t version, IBuffer& buffer, Context& context) -> IGetData* {
                             return new Getter(address, version, buffer, context);
                         },
                         [](void* address, std::uint32_t version, IBuffer& buffer, Context& context) -> ISetData* {
                             return new Setter(address, version, buffer, context);
                         }});
    }
}

template <class T>
void AddScalar(std::vector<AccessorFamilyEntry>& table, std::initializer_list<std::uint32_t> ids) {
    AddFamily<GetUintData<T>, SetUintData<T>>(table, ids);
}
template <class T>
void AddVector(std::vector<AccessorFamilyEntry>& table, std::initializer_list<std::uint32_t> ids) {
    AddFamily<GetVecCompositeTypeData<T>, SetVecCompositeTypeData<T>>(table, ids);
}
template <class K, class V>
void AddMap(std::vector<AccessorFamilyEntry>& table, std::initializer_list<std::uint32_t> ids) {
    AddFamily<GetMapCompositeTypeData<K, V>, SetMapCompositeTypeData<K, V>>(table, ids);
}
template <class T, std::size_t N>
void AddArray(std::vector<AccessorFamilyEntry>& table, std::initializer_list<std::uint32_t> ids) {
    AddFamily<GetArrayCompositeTypeData<T, N>, SetArrayCompositeTypeData<T, N>>(table, ids);
}

std::vector<AccessorFamilyEntry> BuildTable() {
    std::vector<AccessorFamilyEntry> table;
    AddScalar<unsigned char>(table, {21 /*uint8_t*/, 26 /*bool*/, 63 /*int8_t*/, 64 /*char*/});
    AddScalar<unsigned short>(table, {18 /*uint16_t*/, 31 /*int16_t*/});
    AddScalar<unsigned int>(table, {5 /*float*/, 8 /*int32_t*/, 37 /*uint32_t*/});
    // Every enumeration travels as its 4 bytes.
    AddScalar<unsigned int>(table, {1,    4,    6,    12,   14,   15,   16,   24,   27,   28,   32,   34,   41,
                                    42,   43,   46,   49,   50,   58,   61,   62,   66,   67,   71,   75,   76,
                                    79,   1000, 1001, 1004, 1005, 1006, 2003, 2004, 2006, 2007, 2012, 2013, 2014,
                                    2015, 2016, 2018, 2036, 2039, 2040, 2042, 2045, 2046, 2047, 2050});
    AddScalar<std::uint64_t>(table, {0 /*uint64_t*/, 23 /*int64_t*/, 65 /*double*/});
    AddFamily<GetStringData, SetStringData>(table, {25});
    AddVector<unsigned char>(table, {10});
    AddVector<std::string>(table, {48});
    AddMap<std::string, std::string>(table, {29});
    AddMap<std::string, unsigned int>(table, {47});
    AddMap<std::string, unsigned char>(table, {2022});
    AddArray<unsigned char, 20>(table, {35});
    AddArray<unsigned char, 128>(table, {73});
    AddArray<unsigned char, 16>(table, {74});
    AddArray<unsigned short, 8>(table, {80});
    std::sort(table.begin(), table.end(),
              [](const AccessorFamilyEntry& a, const AccessorFamilyEntry& b) { return a.memberTypeId < b.memberTypeId; });
    return table;
}

}  // namespace

const std::vector<AccessorFamilyEntry>& AccessorTable() {
    static const std::vector<AccessorFamilyEntry> table = BuildTable();
    return table;
}

}  // namespace Varnix::PF::Serializer
