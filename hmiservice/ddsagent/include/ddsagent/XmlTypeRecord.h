#pragma once
// Raw object samples decoded by the XML type description of their subscription. The controller publishes an
// object as the image of its memory; the description says where each member lies in that image. The record reads
// the description once into one value per top-level member and the pieces of the image that fill it; Copy then
// fills the values from each sample, laid out again with C-like alignment capped by the subscription's
// alignment map, in little-endian order.

#include <cstdint>
#include <map>
#include <memory>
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

// What Build made of a description.
enum class DescriptionState {
    Unbuilt,  // not laid out: it does not fit the samples it was tried with, and a longer one may fit it
    Ready,    // laid out; Copy fills the values
    Refused,  // unusable whatever the sample
};

// The XML type description of one object-mode reader and what is read from it.
class XmlTypeRecord {
public:
    explicit XmlTypeRecord(std::string xmlText);
    ~XmlTypeRecord();
    XmlTypeRecord(const XmlTypeRecord&) = delete;
    XmlTypeRecord& operator=(const XmlTypeRecord&) = delete;

    // Lays the description out for samples of sampleLength bytes (after the encapsulation header), once: Ready and
    // Refused stay. The text is parsed at the first call and dropped with the parsed document: what the layouts need
    // of it (the members of the object and the definitions they reach) is kept until the layout is made or refused.
    // Refused: a description that is not XML of the expected shape, names a missing definition, refers to a
    // definition inside itself or nests definitions more than 64 deep, carries a count that is not decimal, an index
    // outside the values, an alignment or element length of 0. Unbuilt: one that describes bytes beyond the sample,
    // or values or a layout too large for it (at most 16 value bytes and 8 pieces or members visited per sample byte,
    // plus 64 KiB of values and 256 of those steps). A sample that does not fit lets no shorter one fit under the
    // same alignment map: such a sample is answered Unbuilt at once, and a longer one costs a layout bounded by its
    // own length. The decoder stays empty until Ready and says why in one ERROR line; a reason that makes a sample
    // not fit is said once in the record's life.
    DescriptionState Build(const std::map<std::string, std::uint8_t>& alignInfo, std::uint32_t sampleLength);
    DescriptionState State() const { return m_state; }
    // The steps the layouts have taken in the record's life, those refused included.
    std::uint64_t StepsTaken() const { return m_stepsTaken; }

    // One value per position of the object's members (name, type name, value of zero bytes).
    const std::vector<AttributeData>& Templates() const { return m_templates; }

    // Fills values (sized like the templates) from one sample. A sample shorter than the description needs is
    // refused, said in one ERROR line the first time, and the values are left as they were. Bytes go in reverse
    // order within each piece when the sample's byte order differs from the host's.
    bool Copy(const std::uint8_t* sample, std::uint32_t length, bool sameEndianness,
              std::vector<AttributeData>& values);

private:
    struct Parsed;  // what the layouts read of the description
    // Both throw what refuses the description or the sample, for Build to answer.
    void Parse();
    void LayOut(const std::map<std::string, std::uint8_t>& alignInfo, std::uint32_t sampleLength);

    std::string m_xmlText;  // until parsed
    std::unique_ptr<Parsed> m_parsed;
    DescriptionState m_state = DescriptionState::Unbuilt;
    // The longest sample that did not fit, under the alignment map it was tried with; -1: none.
    std::int64_t m_longestUnfit = -1;
    std::map<std::string, std::uint8_t> m_unfitAlignInfo;
    std::vector<AttributeData> m_templates;
    std::vector<std::vector<FieldRecord>> m_records;  // by value position
    std::int64_t m_rawEnd = 0;                        // bytes of a sample that the records read
    std::uint32_t m_reasonsGiven = 0;                 // of samples that did not fit, one bit per reason
    std::uint64_t m_stepsTaken = 0;
};

// The values of one sample, or none when the description or the sample is refused.
std::vector<AttributeData> DecodeRawSample(std::string_view xmlText,
                                           const std::map<std::string, std::uint8_t>& alignInfo,
                                           const std::uint8_t* sample, std::uint32_t length, bool sameEndianness);

}  // namespace Varnix::PF::DDSAgent
