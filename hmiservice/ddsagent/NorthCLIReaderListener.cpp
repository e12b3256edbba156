/*
 * Receives the samples of a reader in two ways and hands the decoded values to the proxy.
 * OnDataAvailable takes a dynamic sample from the reader and ReadMembers turns it into values
 * member by member, while OnDataAvailableImprove strips the header of a raw image and passes the
 * rest to DecodeRaw. Both run inside Handle, which puts the sample stamps and the receive clock
 * around the work. The constructor chosen fixes the way: without a description the raw path
 * declines, and without a dynamic sample the other one does nothing. m_values and m_snapshot are
 * shared and reused from sample to sample, so samples must be handled one at a time.
 */
#include "NorthCLIReaderListener.h"

#include <exception>

#include "common/LogStatement.h"
#include "DynTypeParser.h"
#include "HiddenMarks.h"
#include "MatchedLog.h"

namespace Varnix::PF::DDSAgent {
namespace {

#define ZV_FN_DATA "Varnix::PF::DDSAgent::NorthCLIReaderListener::OnDataAvailable"
#define ZV_FN_MATCHED "Varnix::PF::DDSAgent::NorthCLIReaderListener::OnSubscriptionMatched"
#define ZV_FN_IMPROVE "Varnix::PF::DDSAgent::NorthCLIReaderListener::OnDataAvailableImprove"
constexpr std::uint32_t kNoIndex = 0xFFFFFFFF;
constexpr std::uint32_t kEncapsulationBytes = 4;
constexpr const char* kBitType = "BIT";
constexpr const char* kGapType = "?";

}  // namespace

// m_indexed is worked out from the member m_indexes, not from the moved-from parameter, so
// m_indexes must stay declared before it.
NorthCLIReaderListener::NorthCLIReaderListener(const DynMemberList& members, std::vector<std::uint32_t> indexes,
                                               Varnix::dds::DynamicSample* sample, NorthCLICBProxy* proxy,
                                               std::uint32_t modelVersion, Service::SampleStampSetPtr stamps)
    : m_members(&members),
      m_indexes(std::move(indexes)),
      m_indexed(!m_indexes.empty() && m_indexes.front() != kNoIndex),
      // Clearing costs the engine an exception per member: done only where a sample could keep stale items, and
      // there also for indexed delivery.
      m_clearBeforeTake(HoldsVariableCollections(members)),
      m_sample(sample),
      m_proxy(proxy),
      m_modelVersion(modelVersion),
      m_stamps(std::move(stamps)) {}

NorthCLIReaderListener::NorthCLIReaderListener(std::string xmlText, NorthCLICBProxy* proxy, std::uint32_t modelVersion,
                                               Service::SampleStampSetPtr stamps)
    : m_description(std::make_unique<XmlTypeRecord>(std::move(xmlText))),
      m_proxy(proxy),
      m_modelVersion(modelVersion),
      m_stamps(std::move(stamps)) {}

template <class Body>
void NorthCLIReaderListener::Handle(const Body& body) {
    {
        // The inner braces end the handling before EndSample runs. Nothing here catches an
        // exception, so a body that let one out would skip EndSample; that is why both bodies
        // catch everything themselves.
        const Service::ReceiveClock::Handling handling(*m_stamps->Clock());
        m_stamps->BeginSample();
        body();
    }
    m_stamps->EndSample();
}

void NorthCLIReaderListener::OnDataAvailable(Varnix::dds::IDataReader* reader) {
    Handle([&] {
        try {
            ReadMembers(reader);
        } catch (const std::exception& error) {
            ZV_LOG(Error, ZV_FN_DATA, "Sample dropped: ", std::string(error.what()));
        } catch (...) {
            ZV_LOG(Error, ZV_FN_DATA, "Sample dropped: unknown exception", "");
        }
    });
}

void NorthCLIReaderListener::ReadMembers(Varnix::dds::IDataReader* reader) {
    if (m_sample == nullptr) {
        return;
    }
    if (m_clearBeforeTake) {
        m_sample->Data().ClearAllValues();
    }
    Varnix::dds::SampleInfo info;
    // Without a sample taken nothing is delivered, and m_values still holds the values of the
    // previous one.
    if (reader->take_next_sample(m_sample, &info) != 0) {
        ZV_LOG(Warn, ZV_FN_DATA, "reader->take_next_sample fail: ", "");
        return;
    }
    const DynMemberList& members = *m_members;
    m_values.resize(members.size());
    DynMemberRef member;
    std::uint32_t memberId = 0;
    for (std::size_t i = 0; i < members.size(); ++i) {
        const DynMemberInfo& entry = members[i];
        // With indexes {2, 0}, member 0 lands in value 2 and member 1 in value 0. Members past the
        // end of the index list get kNoIndex and are skipped below.
        const std::size_t position = m_indexed ? (i < m_indexes.size() ? m_indexes[i] : kNoIndex) : i;
        if (position >= m_values.size()) {
            continue;  // an index outside the members delivers nothing
        }
        AttributeData& target = m_values[position];
        target.Name = entry.memberName;
        target.DataType = entry.typeName;
        target.Value.clear();
        // A gap keeps its place in the values, with name, type and an empty value, but takes no
        // member id: with a gap second, the third member is read with id 1.
        if (entry.typeName == kGapType) {
            continue;
        }
        member.memberId = memberId++;
        member.typeName = entry.typeName;
        member.length = entry.length;
        // A member that fails to parse does not stop the sample; the other members are still read
        // and delivered.
        if (!DynTypeParser::ParseDynData(target, &m_sample->Data(), member, m_modelVersion)) {
            ZV_LOG(Warn, ZV_FN_DATA, "ParseDynData fail!", "");
        }
        if (target.DataType == kBitType) {
            // For a bit the member's length serves as the mask, cut to its low 8 bits. With length
            // 4, byte 6 gives 1 and byte 3 gives 0; an empty value gives 0.
            const bool set = !target.Value.empty() && (target.Value[0] & (entry.length & 0xFF)) != 0;
            target.Value.assign(1, set ? 1 : 0);
        }
    }
    m_proxy->Deliver(m_values, m_snapshot);
}

void NorthCLIReaderListener::OnSubscriptionMatched(Varnix::dds::IDataReader* reader,
                                                   const Varnix::dds::SubscriptionMatchedStatus& status) {
    ZV_LOG_SUBSCRIPTION_MATCHED(ZV_FN_MATCHED, reader, status);
}

bool NorthCLIReaderListener::OnDataAvailableImprove(const std::uint8_t* bytes, std::uint32_t length) {
    if (!m_description) {
        return false;
    }
    Handle([&] {
        try {
            // Checked before the subtraction, which is unsigned: 2 - 4 would wrap to a length of
            // 4294967294.
            if (length < kEncapsulationBytes) {
                ZV_LOG(Error, ZV_FN_IMPROVE, "Raw sample without its header, bytes: ", std::to_string(length));
            } else {
                DecodeRaw(bytes + kEncapsulationBytes, length - kEncapsulationBytes);
            }
        } catch (const std::exception& error) {
            ZV_LOG(Error, ZV_FN_IMPROVE, "Sample dropped: ", std::string(error.what()));
        } catch (...) {
            ZV_LOG(Error, ZV_FN_IMPROVE, "Sample dropped: unknown exception", "");
        }
    });
    return true;
}

void NorthCLIReaderListener::DecodeRaw(const std::uint8_t* sample, std::uint32_t length) {
    if (m_description->State() != DescriptionState::Ready) {
        // Laid out at the first sample that fits it; the subscriptions' settings of that moment hold for the
        // reader's life. A sample that does not fit is dropped, and the next one tried; an unusable description is
        // said once with its line.
        m_sameEndianness = m_proxy->SameEndianness();
        if (m_description->Build(m_proxy->AlignInfo(), length) != DescriptionState::Ready) {
            return;
        }
        // The templates bring names, types and zeroed values of the right size; Copy refuses a
        // vector with another number of values.
        m_values = m_description->Templates();
    }
    // Fetched for each sample, so changed marks take effect at the next one without a new layout.
    m_proxy->CopyMemberMarks(m_invisible, m_deleted);
    ApplyHiddenMarks(m_invisible, m_deleted, m_hidden, m_description->Templates(), m_values);
    if (m_description->Copy(sample, length, m_sameEndianness, m_values)) {
        m_proxy->Deliver(m_values, m_snapshot);
    }
}

}  // namespace Varnix::PF::DDSAgent
