/*
 * Flattens a record into the byte image of its in-memory object. The schema walk yields the
 * members one after another; each gets a size and alignment from its type code, the image grows
 * with zero bytes to make room, and the value found through the caller's lookup is copied in.
 * Since the growing image's own length is the write position, the walk order alone decides each
 * offset.
 */
#include "RecordImage.h"

#include <array>
#include <cstring>
#include <limits>
#include <string>

#include "ddsagent/DynMember.h"
#include "DynRecordWalk.h"

namespace Varnix::PF::DDSAgent {

namespace {

constexpr std::size_t kHeaderBytes = 8;
constexpr std::size_t kTextObjectBytes = 32;
constexpr std::size_t kInlineText = 15;

struct FieldLayout {
    std::size_t size;
    std::size_t alignment;
    bool text = false;
};

// Size and alignment of a member in the image; size 0 for a kind that no imaged record has.
FieldLayout LayoutOf(std::uint32_t typeCode) {
    const auto found = DynMemberFamilies().find(typeCode);
    if (found == DynMemberFamilies().end()) {
        // Alignment 1 with size 0 keeps the rounding neutral, so an unknown type code neither pads
        // nor lengthens the image.
        return {0, 1};
    }
    using F = DynFamily;
    switch (found->second) {
        case F::UInt8:
        case F::Int8:
        case F::Char8:
        case F::Bool:
            return {1, 1};
        case F::Int16:
        case F::UInt16:
            return {2, 2};
        case F::Int32:
        case F::UInt32:
        case F::Float32:
            return {4, 4};
        case F::Int64:
        case F::UInt64:
        case F::Float64:
            return {8, 8};
        case F::String:
            return {kTextObjectBytes, 8, true};
        case F::ByteArray:
            return {kByteArrayItems, 1};
        default:
            return {0, 1};
    }
}

std::size_t RoundUp(std::size_t value, std::size_t alignment) {
    // Works for any alignment above zero: 9 at alignment 4 gives (9 + 3) / 4 * 4 = 12, while 12
    // stays 12.
    return (value + alignment - 1) / alignment * alignment;
}

// Expects 32 zeroed bytes at `out`, because the terminating zero of a short text is not written
// here.
void PutText(std::uint8_t* out, const std::string& text) {
    const std::uint64_t length = text.size();
    const std::uint64_t capacity = text.size() <= kInlineText ? kInlineText : text.size();
    if (text.size() <= kInlineText) {
        std::memcpy(out, text.data(), text.size());
    }
    std::memcpy(out + 16, &length, sizeof(length));
    std::memcpy(out + 24, &capacity, sizeof(capacity));
}

}  // namespace

std::vector<std::uint8_t> RecordImage(std::uint32_t classId, const std::function<const void*(std::uint32_t)>& field) {
    std::vector<std::uint8_t> image(kHeaderBytes, 0);
    WalkRecordMembers(classId, std::numeric_limits<std::uint32_t>::max(),
                      [&](const Serializer::StructMemberData& member, std::uint32_t) {
                          const FieldLayout layout = LayoutOf(member.m_typeId);
                          // After the 8-byte header, a Bool lands at 8 and an Int32 behind it at
                          // RoundUp(9, 4) = 12, ending the image at 16.
                          const std::size_t offset = RoundUp(image.size(), layout.alignment);
                          image.resize(offset + layout.size, 0);
                          const void* address = field(member.m_nameId);
                          // The room is already reserved at this point, so a missing member reads
                          // as zero and the members after it keep their offsets.
                          if (address == nullptr || layout.size == 0) {
                              return true;
                          }
                          if (layout.text) {
                              // The pointer is taken only after the resize, which may have moved
                              // the buffer.
                              PutText(image.data() + offset, *static_cast<const std::string*>(address));
                          } else {
                              std::memcpy(image.data() + offset, address, layout.size);
                          }
                          return true;
                      });
    image.resize(RoundUp(image.size(), 8), 0);
    return image;
}

}  // namespace Varnix::PF::DDSAgent
