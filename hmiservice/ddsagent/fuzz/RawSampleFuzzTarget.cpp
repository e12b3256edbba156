// Fuzz target of the raw-sample decoder, which reads what a controller sends: the XML type description of a
// subscribe reply and the samples it describes. Input: a flags byte (bit 0: same byte order; the rest: the
// alignment of the members named s, x and a), the description's length as three little-endian bytes, the
// description, then the sample.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "ddsagent/XmlTypeRecord.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace Varnix::PF::DDSAgent;
    constexpr std::size_t kHeader = 4;
    if (size < kHeader) return 0;
    const bool sameEndianness = (data[0] & 1) != 0;
    const auto alignment = static_cast<std::uint8_t>(data[0] >> 1);
    const std::size_t xmlLength = std::min<std::size_t>(data[1] | (data[2] << 8) | (data[3] << 16), size - kHeader);
    const std::string_view xml(reinterpret_cast<const char*>(data + kHeader), xmlLength);
    const std::uint8_t* sample = data + kHeader + xmlLength;
    const auto length = static_cast<std::uint32_t>(size - kHeader - xmlLength);
    const std::map<std::string, std::uint8_t> align{{"s", alignment}, {"x", alignment}, {"a", alignment}};

    // As a reader does: laid out for a first sample of half the length, or, when that does not fit, for the whole.
    XmlTypeRecord record{std::string(xml)};
    DescriptionState state = record.Build(align, length / 2);
    if (state == DescriptionState::Unbuilt) {
        state = record.Build(align, length);
    }
    if (state == DescriptionState::Ready) {
        std::vector<AttributeData> values = record.Templates();
        record.Copy(sample, length, sameEndianness, values);
        record.Copy(sample, length / 2, !sameEndianness, values);
    }
    return 0;
}
