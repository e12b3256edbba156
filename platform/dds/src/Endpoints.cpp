// Subscribers, readers, publishers and writers on Fast DDS.
#include <fastdds/dds/core/status/PublicationMatchedStatus.hpp>
#include <fastdds/dds/subscriber/SampleInfo.hpp>
#include <fastdds/dds/subscriber/qos/DataReaderQos.hpp>
#include <fastdds/dds/publisher/qos/DataWriterQos.hpp>

#include "FastDdsEntities.h"

namespace Varnix::dds::fast {
namespace {

using eprosima::fastrtps::types::ReturnCode_t;

// Memory for samples is taken as they arrive and reused, never reserved for the maximum ahead.

constexpr int kNoSample = 1;
constexpr int kUndecodable = 2;

}  // namespace

DataReader::DataReader(const Topic& topic, IDataReaderListener* listener)
    : m_type(topic.Type()), m_listener(listener), m_text(topic.GetName()) {}

void DataReader::SetNative(fdds::DataReader* native) { m_native = native; }

int DataReader::Decode(ReceivedBytes& received, void* sample) {
    rtps::SerializedPayload payload{received.encapsulation, static_cast<std::uint32_t>(received.bytes.size()),
                                    received.bytes.data(), static_cast<std::uint32_t>(received.bytes.size())};
    return m_type->Deserialize(&payload, sample) ? 0 : kUndecodable;
}

int DataReader::take_next_sample(void* sample, SampleInfo* info) {
    if (m_pending) {
        m_pending = false;
        if (info != nullptr) {
            info->validData = true;
        }
        return Decode(m_received, sample);
    }
    ReceivedBytes received;
    fdds::SampleInfo native;
    while (m_native->take_next_sample(&received, &native) == ReturnCode_t::RETCODE_OK) {
        if (native.valid_data) {
            if (info != nullptr) {
                info->validData = true;
            }
            return Decode(received, sample);
        }
    }
    return kNoSample;
}

void DataReader::on_data_available(fdds::DataReader* reader) {
    fdds::SampleInfo info;
    while (reader->take_next_sample(&m_received, &info) == ReturnCode_t::RETCODE_OK) {
        if (!info.valid_data || m_listener->OnDataAvailableImprove(
                                    m_received.bytes.data(), static_cast<std::uint32_t>(m_received.bytes.size()))) {
            continue;
        }
        m_pending = true;
        m_listener->OnDataAvailable(this);
        m_pending = false;
    }
}

void DataReader::on_subscription_matched(fdds::DataReader*, const fdds::SubscriptionMatchedStatus& info) {
    m_listener->OnSubscriptionMatched(
        this, {info.total_count, info.total_count_change, info.current_count, info.current_count_change});
}

IDataReader* Subscriber::CreateDataReader(ITopic* topic, DataReaderQos qos, IDataReaderListener* listener,
                                          std::uint32_t /*mask*/) {
    auto* ours = dynamic_cast<Topic*>(topic);
    if (ours == nullptr || ours->Owner() != m_owner) {
        return nullptr;
    }
    fdds::DataReaderQos native = m_native->get_default_datareader_qos();
    ApplyPolicies(native, qos);
    native.endpoint().history_memory_policy = kMemoryPolicy;
    auto reader = std::make_unique<DataReader>(*ours, listener);
    fdds::StatusMask statuses = fdds::StatusMask::none();
    if (listener != nullptr) {
        statuses = fdds::StatusMask::data_available() << fdds::StatusMask::subscription_matched();
    }
    fdds::DataReader* created =
        m_native->create_datareader(ours->Native(), native, listener != nullptr ? reader.get() : nullptr, statuses);
    if (created == nullptr) {
        return nullptr;
    }
    reader->SetNative(created);
    std::lock_guard lock(m_mutex);
    return KeepEntity(m_readers, std::move(reader));
}

int Subscriber::DeleteDataReader(IDataReader*& reader) {
    std::lock_guard lock(m_mutex);
    if (DeleteEntity(m_readers, reader,
                     [this](fdds::DataReader* native) { return m_native->delete_datareader(native); }) != 0) {
        return 1;
    }
    reader = nullptr;
    return 0;
}

int DataWriter::Write(void* sample) { return m_native->write(sample) ? 0 : 1; }

std::int32_t DataWriter::MatchedReaders() const {
    fdds::PublicationMatchedStatus status;
    m_native->get_publication_matched_status(status);
    return status.current_count;
}

IDataWriter* Publisher::CreateDataWriter(ITopic* topic, DataWriterQos qos) {
    auto* ours = dynamic_cast<Topic*>(topic);
    if (ours == nullptr || ours->Owner() != m_owner) {
        return nullptr;
    }
    fdds::DataWriterQos native = m_native->get_default_datawriter_qos();
    ApplyPolicies(native, qos);
    native.endpoint().history_memory_policy = kMemoryPolicy;
    fdds::DataWriter* created = m_native->create_datawriter(ours->Native(), native, nullptr, fdds::StatusMask::none());
    if (created == nullptr) {
        return nullptr;
    }
    std::lock_guard lock(m_mutex);
    return KeepEntity(m_writers, std::make_unique<DataWriter>(created));
}

int Publisher::DeleteDataWriter(IDataWriter*& writer) {
    std::lock_guard lock(m_mutex);
    if (DeleteEntity(m_writers, writer,
                     [this](fdds::DataWriter* native) { return m_native->delete_datawriter(native); }) != 0) {
        return 1;
    }
    writer = nullptr;
    return 0;
}

}  // namespace Varnix::dds::fast
