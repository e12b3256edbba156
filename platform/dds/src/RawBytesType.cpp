/*
 * Carries a RawSample to and from an engine payload without interpreting its body: a four-byte
 * header holds the encapsulation, high byte first, and the body's bytes follow unchanged.
 */
#include "zvdds/RawBytesType.h"

#include <cstring>

namespace Varnix::dds {
namespace {

constexpr std::uint32_t kHeaderSize = 4;

}  // namespace

RawBytesType::RawBytesType(const std::string& typeName, std::uint32_t maxSerializedSize) {
    m_typeName = typeName;
    m_maxSerializedSize = maxSerializedSize;
}

bool RawBytesType::Serialize(void* data, rtps::SerializedPayload* payload) {
    const auto& sample = *static_cast<const RawSample*>(data);
    // The header test comes first because the subtraction is unsigned and would wrap below 4. With
    // max_size 10, a body of 6 bytes fits and one of 7 is refused.
    if (payload->max_size < kHeaderSize || sample.body.size() > payload->max_size - kHeaderSize) {
        return false;
    }
    payload->data[0] = static_cast<std::uint8_t>(sample.encapsulation >> 8);
    payload->data[1] = static_cast<std::uint8_t>(sample.encapsulation);
    payload->data[2] = 0;
    payload->data[3] = 0;
    if (!sample.body.empty()) {
        std::memcpy(payload->data + kHeaderSize, sample.body.data(), sample.body.size());
    }
    payload->encapsulation = sample.encapsulation;
    payload->length = static_cast<std::uint32_t>(kHeaderSize + sample.body.size());
    return true;
}

bool RawBytesType::Deserialize(rtps::SerializedPayload* payload, void* data) {
    if (payload->length < kHeaderSize) {
        return false;
    }
    auto& sample = *static_cast<RawSample*>(data);
    sample.encapsulation = static_cast<std::uint16_t>(payload->data[0] << 8 | payload->data[1]);
    // The length counts the header, so 4 gives an empty body.
    sample.body.assign(payload->data + kHeaderSize, payload->data + payload->length);
    return true;
}

std::function<std::uint32_t()> RawBytesType::GetSerializedSizeProvider(void* data) {
    // The size is read when the provider is called, so the sample must outlive it.
    return [data] { return static_cast<std::uint32_t>(kHeaderSize + static_cast<RawSample*>(data)->body.size()); };
}

void* RawBytesType::CreateData() { return new RawSample(); }

void RawBytesType::DeleteData(void* data) { delete static_cast<RawSample*>(data); }

}  // namespace Varnix::dds
