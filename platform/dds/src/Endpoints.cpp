// Subscribers, readers, publishers and writers on Fast DDS.
#include <algorithm>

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
    : m_type(topic.Type()), m_gate(listener), m_text(topic.GetName()) {}

void DataReader::SetNative(fdds::DataReader* native, fdds::Subscriber* subscriber) {
    m_native = native;
    m_nativeSubscriber = subscriber;
}

bool DataReader::Unhook() {
    m_native->set_listener(nullptr, fdds::StatusMask::none());
    return m_gate.Close();
}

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
    bool open = true;
    while (open && reader->take_next_sample(&m_received, &info) == ReturnCode_t::RETCODE_OK) {
        if (!info.valid_data) {
            continue;
        }
        open = m_gate.Pass([&](IDataReaderListener& listener) {
            if (listener.OnDataAvailableImprove(m_received.bytes.data(),
                                                static_cast<std::uint32_t>(m_received.bytes.size()))) {
                return;
            }
            m_pending = true;
            listener.OnDataAvailable(this);
            m_pending = false;
        });
    }
}

void DataReader::on_subscription_matched(fdds::DataReader*, const fdds::SubscriptionMatchedStatus& info) {
    m_gate.Pass([&](IDataReaderListener& listener) {
        listener.OnSubscriptionMatched(
            this, {info.total_count, info.total_count_change, info.current_count, info.current_count_change});
    });
}

IDataReader* Subscriber::CreateDataReader(ITopic* topic, DataReaderQos qos, IDataReaderListener* listener,
                                          std::uint32_t /*mask*/) {
    auto* ours = dynamic_cast<Topic*>(topic);
    if (ours == nullptr || ours->Owner() != m_owner) {
        return nullptr;
    }
    fdds::Subscriber* subscriber = m_owner->Native()->create_subscriber(m_qos, nullptr, fdds::StatusMask::none());
    if (subscriber == nullptr) {
        return nullptr;
    }
    fdds::DataReaderQos native = subscriber->get_default_datareader_qos();
    ApplyPolicies(native, qos);
    native.endpoint().history_memory_policy = kMemoryPolicy;
    auto reader = std::make_unique<DataReader>(*ours, listener);
    fdds::StatusMask statuses = fdds::StatusMask::none();
    if (listener != nullptr) {
        statuses = fdds::StatusMask::data_available() << fdds::StatusMask::subscription_matched();
    }
    fdds::DataReader* created =
        subscriber->create_datareader(ours->Native(), native, listener != nullptr ? reader.get() : nullptr, statuses);
    if (created == nullptr) {
        m_owner->Native()->delete_subscriber(subscriber);
        return nullptr;
    }
    reader->SetNative(created, subscriber);
    std::lock_guard lock(m_mutex);
    return KeepEntity(m_readers, std::move(reader));
}

int Subscriber::DeleteDataReader(IDataReader*& reader) {
    std::vector<std::unique_ptr<DataReader>> taken;
    {
        std::lock_guard lock(m_mutex);
        const auto found = m_readers.find(reader);
        if (found == m_readers.end()) {
            return 1;
        }
        taken.push_back(std::move(found->second));
        m_readers.erase(found);
    }
    reader = nullptr;
    return m_owner->DeleteReaders(std::move(taken));
}

bool Subscriber::HasReaders() {
    std::lock_guard lock(m_mutex);
    return !m_readers.empty();
}

bool Subscriber::Reads(const Topic& topic) {
    std::lock_guard lock(m_mutex);
    return std::any_of(m_readers.begin(), m_readers.end(),
                       [&](const auto& reader) { return reader.second->GetReaderText() == topic.GetName(); });
}

std::vector<std::unique_ptr<DataReader>> Subscriber::TakeReaders() {
    std::vector<std::unique_ptr<DataReader>> taken;
    std::lock_guard lock(m_mutex);
    for (auto& [handle, reader] : m_readers) {
        taken.push_back(std::move(reader));
    }
    m_readers.clear();
    return taken;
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

bool Publisher::Writes(const Topic& topic) {
    std::lock_guard lock(m_mutex);
    return std::any_of(m_writers.begin(), m_writers.end(),
                       [&](const auto& writer) { return writer.second->Native()->get_topic() == topic.Native(); });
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
