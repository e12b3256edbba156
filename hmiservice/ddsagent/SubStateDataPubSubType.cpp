/*
 * Converts SubStateData between its object form and its CDR payload, and creates and deletes the
 * samples that are passed around as untyped pointers. Writing, reading and the size calculation
 * each spell out the same field order, so a change to the fields must be made in all three.
 */
#include "SubStateDataPubSubType.h"

#include <string>

#include "ddsagent/SubStateData.h"
#include "zvdds/Cdr.h"

namespace Varnix::PF::Service {
namespace {

constexpr const char* kTypeName = "SubStateData";
// With 13 bytes around the text, this is the size of a sample whose message has 259 characters.
constexpr std::uint32_t kMaxSerializedSize = 272;
constexpr std::uint32_t kHeaderSize = 4;

}  // namespace

SubStateDataPubSubType::SubStateDataPubSubType() {
    m_typeName = kTypeName;
    m_maxSerializedSize = kMaxSerializedSize;
}

bool SubStateDataPubSubType::Serialize(void* data, Varnix::rtps::SerializedPayload* payload) {
    const auto& sample = *static_cast<const SubStateData*>(data);
    Varnix::Cdr::SerializeCdr writer(payload->data, payload->max_size);
    payload->encapsulation = Varnix::rtps::kEncapsulationCdrLe;
    // The chain stops at the first write that fails, and the order of the calls is the order on
    // the wire.
    const bool written = writer.SerializeEncapsulation() && writer.Serialize(sample.NotifyType) &&
                         writer.Serialize(sample.NotifyMessage);
    payload->length = writer.Length();
    return written;
}

bool SubStateDataPubSubType::Deserialize(Varnix::rtps::SerializedPayload* payload, void* data) {
    Varnix::Cdr::DeserializeCdr reader(payload->data, payload->length);
    // Both fields are read into locals first, so a failure halfway cannot leave the sample with a
    // new type and an old message.
    std::uint32_t type = 0;
    std::string message;
    if (!reader.DeserializeEncapsulation() || !reader.Deserialize(type) || !reader.Deserialize(message)) {
        return false;
    }
    payload->encapsulation = Varnix::rtps::kEncapsulationCdrLe;
    auto& sample = *static_cast<SubStateData*>(data);
    sample.NotifyType = type;
    sample.NotifyMessage = std::move(message);
    return true;
}

std::function<std::uint32_t()> SubStateDataPubSubType::GetSerializedSizeProvider(void* data) {
    // Captures the pointer, not the sample: the message length is taken when the function is
    // called, and the sample must still exist then.
    return [data] {
        const auto& sample = *static_cast<const SubStateData*>(data);
        std::uint32_t position = 0;  // counted from the end of the header
        position += Varnix::Cdr::Padding(position, 4) + 4;
        // For "abc" the type ends at 4 and the text at 4 + 4 + 3 + 1 = 12; with the header that
        // makes 16 bytes.
        position += Varnix::Cdr::Padding(position, 4) + 4 + static_cast<std::uint32_t>(sample.NotifyMessage.size()) + 1;
        return kHeaderSize + position;
    };
}

void* SubStateDataPubSubType::CreateData() { return new SubStateData(); }

// The cast back to the type made by CreateData is needed for the message's destructor to run.
void SubStateDataPubSubType::DeleteData(void* data) { delete static_cast<SubStateData*>(data); }

bool SubStateDataPubSubType::GetKey(void* /*data*/, Varnix::rtps::InstanceHandle* /*handle*/, bool /*forceMd5*/) {
    return true;
}

}  // namespace Varnix::PF::Service
