#pragma once
// The in-memory image of a composite record as the data callback receives it: an 8-byte object header (zero
// here: it only names the class inside the producing process), then every member of the schema in order at
// its natural alignment, little-endian, the whole rounded up to 8 bytes.
//
// A text member takes 32 bytes: a text of up to 15 bytes lies inline with a terminating zero, its length in the
// next 8 bytes and 15 in the last 8; a longer text leaves the first 16 bytes zero, its length, then its length
// again as the capacity (the bytes themselves do not fit).

#include <cstdint>
#include <functional>
#include <vector>

namespace Varnix::PF::DDSAgent {

// The image of the class's record whose member fields `field` finds by member id (null: a zero member).
std::vector<std::uint8_t> RecordImage(std::uint32_t classId, const std::function<const void*(std::uint32_t)>& field);

template <class Record>
std::vector<std::uint8_t> RecordImageOf(Record& record) {
    return RecordImage(Record::kClassId, [&record](std::uint32_t memberId) -> const void* {
        void* address = nullptr;
        Record::GetMemberAddress(&record, memberId, address);
        return address;
    });
}

}  // namespace Varnix::PF::DDSAgent
