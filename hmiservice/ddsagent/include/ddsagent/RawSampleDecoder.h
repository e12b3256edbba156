#pragma once
// Raw object samples decoded by the XML type description of their subscription. The controller publishes an
// object as the image of its memory; the description says where each member lies in that image. Build reads
// the description once into one value per top-level member and the pieces of the image that fill it; Copy then
// fills the values from each sample, laid out again with C-like alignment capped by the subscription's
// alignment map, in little-endian order.

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "objectmodel/DataClasses.h"

namespace Varnix::PF::DDSAgent {

// One contiguous piece of one member.
struct FieldRecord {
    std::uint8_t boolFlag = 0;  // 1: the target byte is bit 0 of the source byte
    std::uint8_t mask = 0xFF;   // length 0: the bits of the source byte that make the target byte 1
    std::int32_t valueOffset = 0;
    std::int32_t rawOffset = 0;
    std::int32_t length = 0;  // bytes; 0 = one bit through the mask
    bool copy = true;         // false for gaps and padding
};

class RawSampleDecoder {
public:
    // Reads the description for samples of sampleLength bytes (after the encapsulation header). A description
    // that is not XML of the expected shape, names a missing definition, refers to a definition inside itself,
    // carries a count that is not decimal, an index outside the values, an alignment or element length of 0,
    // or describes bytes beyond the sample is refused with one ERROR line, and the decoder stays empty.
    bool Build(std::string_view xmlText, const std::map<std::string, std::uint8_t>& alignInfo,
               std::uint32_t sampleLength);

    // One value per position of the object's members (name, type name, value of zero bytes).
    const std::vector<AttributeData>& Templates() const { return m_templates; }

    // Fills values (sized like the templates) from one sample. A sample shorter than the description needs is
    // refused with one ERROR line and the values are left as they were. Bytes go in reverse order within each
    // piece when the sample's byte order differs from the host's.
    bool Copy(const std::uint8_t* sample, std::uint32_t length, bool sameEndianness,
              std::vector<AttributeData>& values) const;

private:
    std::vector<AttributeData> m_templates;
    std::vector<std::vector<FieldRecord>> m_records;  // by value position
    std::int64_t m_rawEnd = 0;                        // bytes of a sample that the records read
};

// The values of one sample, or none when the description or the sample is refused.
std::vector<AttributeData> DecodeRawSample(std::string_view xmlText,
                                           const std::map<std::string, std::uint8_t>& alignInfo,
                                           const std::uint8_t* sample, std::uint32_t length, bool sameEndianness);

}  // namespace Varnix::PF::DDSAgent
