#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ddsagent/DynMember.h"
#include "ddsagent/NorthCLICBProxy.h"
#include "ddsagent/SampleStamps.h"
#include "ddsagent/XmlTypeRecord.h"
#include "dds/dynamic/DynamicData.h"
#include "zvdds/Entities.h"

namespace Varnix::PF::DDSAgent {

// Turns the samples of one value topic into attribute values and hands them to the topic's proxy, stamping the
// sample times of the sessions that hold its callbacks around each. List mode reads the members of the reader's
// dynamic struct; object mode decodes the raw image by its XML description. Runs on the engine's thread of the
// reader; no exception leaves it.
class NorthCLIReaderListener : public Varnix::dds::IDataReaderListener {
public:
    // List mode: `members` and `sample` belong to the agent and outlive the listener. Indexed when `indexes`
    // is not empty and does not start with 0xFFFFFFFF.
    NorthCLIReaderListener(const DynMemberList& members, std::vector<std::uint32_t> indexes,
                           Varnix::dds::DynamicSample* sample, NorthCLICBProxy* proxy, std::uint32_t modelVersion,
                           Service::SampleStampSetPtr stamps);
    // Object mode: samples described by `xmlText`, parsed at the first sample and laid out at the first that fits
    // it.
    NorthCLIReaderListener(std::string xmlText, NorthCLICBProxy* proxy, std::uint32_t modelVersion,
                           Service::SampleStampSetPtr stamps);

    void OnDataAvailable(Varnix::dds::IDataReader* reader) override;
    void OnSubscriptionMatched(Varnix::dds::IDataReader* reader,
                               const Varnix::dds::SubscriptionMatchedStatus& status) override;
    // `bytes`: the encapsulation header, then the sample. False in list mode; true in object mode, also for a
    // sample that could not be decoded (logged, not delivered).
    bool OnDataAvailableImprove(const std::uint8_t* bytes, std::uint32_t length) override;

private:
    void ReadMembers(Varnix::dds::IDataReader* reader);
    void DecodeRaw(const std::uint8_t* sample, std::uint32_t length);
    // Runs the handling of one sample: the sessions' stamps around it, the receive clock while it runs.
    template <class Body>
    void Handle(const Body& body);

    // List mode.
    const DynMemberList* m_members = nullptr;
    std::vector<std::uint32_t> m_indexes;
    bool m_indexed = false;
    bool m_clearBeforeTake = false;
    Varnix::dds::DynamicSample* m_sample = nullptr;
    // Object mode.
    std::unique_ptr<XmlTypeRecord> m_description;
    bool m_sameEndianness = true;
    std::vector<std::uint32_t> m_hidden;
    std::vector<std::uint32_t> m_invisible;
    std::vector<std::uint32_t> m_deleted;

    NorthCLICBProxy* m_proxy;
    std::uint32_t m_modelVersion;
    Service::SampleStampSetPtr m_stamps;
    std::vector<AttributeData> m_values;  // reused from sample to sample
    NorthCLICBProxy::Callbacks::Snapshot m_snapshot;
};

}  // namespace Varnix::PF::DDSAgent
