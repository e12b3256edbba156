// Subscribers, readers, publishers and writers on Fast DDS.
#include <algorithm>

#include <fastdds/dds/core/status/PublicationMatchedStatus.hpp>
#include <fastdds/dds/subscriber/SampleInfo.hpp>
#include <fastdds/dds/subscriber/qos/DataReaderQos.hpp>
#include <fastdds/dds/publisher/qos/DataWriterQos.hpp>

#include "FastDdsEntities.h"
#include "ReaderRetirement.h"

namespace Varnix::dds::fast {
namespace {

using eprosima::fastrtps::types::ReturnCode_t;

// Memory for samples is taken as they arrive and reused, never reserved for the maximum ahead.

constexpr int kNoSample = 1;
// Bytes arrived but did not decode. That sample is used up: it has already left the engine, and
// the next take goes on to another one.
constexpr int kUndecodable = 2;

}  // namespace

// The type is copied from the topic here, so a later `Topic::SetType` does not change what this
// reader decodes with. The engine's reader stays null until `SetNative`.
DataReader::DataReader(const Topic& topic, IDataReaderListener* listener)
    : m_type(topic.Type()), m_gate(listener), m_text(topic.GetName()) {}

void DataReader::SetNative(fdds::DataReader* native, fdds::Subscriber* subscriber) {
    m_native = native;
    m_nativeSubscriber = subscriber;
}

// The engine's listener is taken off first, then the gate closes. Needs an engine reader, so
// callers whose reader may not have been made yet check `Native()` or use `CloseGate` alone.
bool DataReader::Unhook() {
    m_native->set_listener(nullptr, fdds::StatusMask::none());
    return CloseGate();
}

// The payload points into `received` without copying, so those bytes must stay in place during the
// call. Length and capacity are both the byte count: 12 received bytes give 12 and 12.
int DataReader::Decode(ReceivedBytes& received, void* sample) {
    rtps::SerializedPayload payload{received.encapsulation, static_cast<std::uint32_t>(received.bytes.size()),
                                    received.bytes.data(), static_cast<std::uint32_t>(received.bytes.size())};
    return m_type->Deserialize(&payload, sample) ? 0 : kUndecodable;
}

// Serves the sample kept by `on_data_available` first, then asks the engine. Returns 0 for a
// decoded sample, `kNoSample` or `kUndecodable`; `info` may be null and is left untouched when
// there is no sample.
int DataReader::take_next_sample(void* sample, SampleInfo* info) {
    if (m_pending) {
        // Cleared before decoding, so that a sample that fails to decode is not served a second
        // time.
        m_pending = false;
        if (info != nullptr) {
            info->validData = true;
        }
        return Decode(m_received, sample);
    }
    ReceivedBytes received;
    fdds::SampleInfo native;
    // Samples without valid data carry no value to decode and are skipped. Any result other than
    // OK ends the loop and is reported as `kNoSample`.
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

// Drains the engine's reader one sample at a time, reusing `m_received` as the buffer, until
// nothing is left or the gate's `Pass` returns false.
void DataReader::on_data_available(fdds::DataReader* reader) {
    fdds::SampleInfo info;
    bool open = true;
    while (open && reader->take_next_sample(&m_received, &info) == ReturnCode_t::RETCODE_OK) {
        if (!info.valid_data) {
            continue;
        }
        open = m_gate.Pass([&](IDataReaderListener& listener) {
            // True means that the listener has used the raw bytes, so nothing is decoded and
            // `OnDataAvailable` is not called for this sample.
            if (listener.OnDataAvailableImprove(m_received.bytes.data(),
                                                static_cast<std::uint32_t>(m_received.bytes.size()))) {
                return;
            }
            // The sample has already left the engine, so the flag lets `take_next_sample` serve it
            // from `m_received`. With A, B and C waiting and A refused raw, the listener's first
            // take gives A and a second gives B from the engine; the loop then goes on with C. If
            // the listener takes nothing, A is dropped.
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
    // A topic that is not of this layer, or that belongs to another participant, is refused before
    // anything is made.
    auto* ours = dynamic_cast<Topic*>(topic);
    if (ours == nullptr || ours->Owner() != m_owner) {
        return nullptr;
    }
    std::unique_ptr<DataReader> reader =
        m_owner->MakeReader(std::make_unique<DataReader>(*ours, listener), m_qos, *ours, qos, listener != nullptr);
    if (!reader) {
        return nullptr;
    }
    // Locked only now, so that other calls on the subscriber need not wait while the engine makes
    // the reader.
    std::lock_guard lock(m_mutex);
    return KeepEntity(m_readers, std::move(reader));
}

// `done` and `abandoned`, both under the shared mutex, settle who owns the outcome: either the
// caller sees `done` and returns true, or the retirement's thread sees `abandoned` and cleans up
// through `late`.
bool Participant::MakeInTurn(const std::string& what, std::function<void()> make, std::function<void()> late,
                             const std::function<void()>& giveUp) {
    const auto since = std::chrono::steady_clock::now();
    const auto deadline = CallDeadline();
    // What the caller and the retirement's thread share.
    struct Making {
        std::mutex mutex;
        std::condition_variable ended;
        bool done = false;
        bool abandoned = false;  // the caller stopped waiting
    };
    // Shared, because the posted work may outlast this call.
    const auto making = std::make_shared<Making>();
    const bool posted =
        !m_turns.HeldUp() && m_retirement->Post([this, making, make = std::move(make), late = std::move(late)] {
            // All in one turn: a caller that gave up may delete what the making uses once it has the turn, never
            // before, and what was made late is put away before such a deletion asks whether anything still uses it.
            const EngineTurns::Turn turn(m_turns);
            {
                std::lock_guard lock(making->mutex);
                // The caller gave up before the turn came: nothing has been made, so `late` has
                // nothing to put away either.
                if (making->abandoned) {
                    return;
                }
            }
            // Runs without the shared mutex, so that the caller can still give up at its deadline
            // while the engine is busy.
            make();
            std::unique_lock lock(making->mutex);
            making->done = true;
            if (!making->abandoned) {
                making->ended.notify_all();
                return;
            }
            // Released before `late`, but `turn` is still held until the whole function ends.
            lock.unlock();
            late();
        });
    std::unique_lock lock(making->mutex);
    if (posted && making->ended.wait_until(lock, deadline, [&] { return making->done; })) {
        return true;
    }
    // `giveUp` runs under the same lock that sets `abandoned`, so `late` cannot start before it
    // has finished. For a reader this matters: `late` may move it out of `held`, and `giveUp`
    // still has to reach it there.
    making->abandoned = true;
    giveUp();
    lock.unlock();
    // Marks only a turn that is still taken. The listener is told last, with the shared mutex
    // released.
    m_turns.MarkHeldUp();
    TellOverdue(what, since);
    return false;
}

std::unique_ptr<DataReader> Participant::MakeReader(std::unique_ptr<DataReader> reader, const fdds::SubscriberQos& qos,
                                                    const Topic& topic, const DataReaderQos& readerQos, bool listens) {
    // The caller takes the reader back once made in time.
    const auto held = std::make_shared<std::unique_ptr<DataReader>>(std::move(reader));
    // Read out now, as the making may run after this call has returned and must not use the
    // `topic` reference.
    fdds::Topic* const native = topic.Native();
    const bool made = MakeInTurn(
        "making the reader of " + topic.GetName() + " failed",
        [this, held, qos, native, readerQos, listens] {
            DataReader& ours = **held;
            fdds::Subscriber* subscriber = m_native->create_subscriber(qos, nullptr, fdds::StatusMask::none());
            if (subscriber == nullptr) {
                return;
            }
            fdds::DataReaderQos engineQos = subscriber->get_default_datareader_qos();
            ApplyPolicies(engineQos, readerQos);
            engineQos.endpoint().history_memory_policy = kMemoryPolicy;
            const fdds::StatusMask statuses = listens ? fdds::StatusMask::data_available()
                                                            << fdds::StatusMask::subscription_matched()
                                                      : fdds::StatusMask::none();
            fdds::DataReader* created =
                subscriber->create_datareader(native, engineQos, listens ? &ours : nullptr, statuses);
            if (created == nullptr) {
                // Each reader has a subscriber of its own, so this one is useless without it.
                // `Native()` stays null, which tells the caller of the refusal.
                m_native->delete_subscriber(subscriber);
            } else {
                ours.SetNative(created, subscriber);
            }
        },
        [this, held] {
            // Null when the engine refused the reader; there is then nothing to retire, and the
            // object goes with the last copy of `held`.
            if ((*held)->Native() != nullptr) {
                (*held)->Unhook();
                std::vector<std::unique_ptr<DataReader>> retired;
                retired.push_back(std::move(*held));
                m_retirement->Hand(std::move(retired));
            }
        },
        // No call of the reader's reaches its listener from now on, also when the engine makes it later.
        [&held] { (*held)->CloseGate(); });
    // `made` is tested first: when it is false, the retirement's thread may still be using
    // `*held`, so it is not touched here.
    return made && (*held)->Native() != nullptr ? std::move(*held) : nullptr;
}

// An unknown handle gives 1 and is left as it was. A known one is set to null whatever the
// deletion returns, since the reader has already left the map.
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
    // Called with `m_mutex` released, as it may wait for the engine.
    return m_owner->DeleteReaders(std::move(taken));
}

bool Subscriber::HasReaders() {
    std::lock_guard lock(m_mutex);
    return !m_readers.empty();
}

// Compares topic names, which each reader copied when it was constructed.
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

// Counts the readers matched now, not all that ever were: three matched and one gone gives 2.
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
    fdds::DataWriterQos native = m_writerDefaults;
    ApplyPolicies(native, qos);
    native.endpoint().history_memory_policy = kMemoryPolicy;
    // The engine announces a writer to the participant's peers as it makes it, as it does a reader: it is made as
    // readers are (Participant::MakeInTurn), and one made late is deleted once made.
    const auto created = std::make_shared<fdds::DataWriter*>(nullptr);
    fdds::Publisher* const publisher = m_native;
    fdds::Topic* const nativeTopic = ours->Native();
    Participant* const owner = m_owner;
    const bool made = m_owner->MakeInTurn(
        "making the writer of " + ours->GetName() + " failed",
        [created, publisher, nativeTopic, native] {
            *created = publisher->create_datawriter(nativeTopic, native, nullptr, fdds::StatusMask::none());
        },
        [created, publisher, owner] {
            // Still null when the engine refused the writer; otherwise the participant takes it
            // over for deletion, as no caller will receive it.
            if (*created != nullptr) {
                owner->RetireWriter(std::make_unique<DataWriter>(*created, publisher));
            }
        },
        [] {});
    // `made` comes first, as the retirement's thread may still write `*created` after a missed
    // deadline.
    if (!made || *created == nullptr) {
        return nullptr;
    }
    std::lock_guard lock(m_mutex);
    return KeepEntity(m_writers, std::make_unique<DataWriter>(*created, m_native));
}

// Compares the engine's topic objects, where `Subscriber::Reads` compares names.
bool Publisher::Writes(const Topic& topic) {
    std::lock_guard lock(m_mutex);
    return std::any_of(m_writers.begin(), m_writers.end(),
                       [&](const auto& writer) { return writer.second->Native()->get_topic() == topic.Native(); });
}

bool Publisher::HasWriters() {
    std::lock_guard lock(m_mutex);
    return !m_writers.empty();
}

// Ownership passes to the caller, and from then on `Writes` and `HasWriters` no longer count the
// writer.
std::unique_ptr<DataWriter> Publisher::TakeWriter(IDataWriter* writer) {
    std::lock_guard lock(m_mutex);
    const auto found = m_writers.find(writer);
    if (found == m_writers.end()) {
        return nullptr;
    }
    std::unique_ptr<DataWriter> taken = std::move(found->second);
    m_writers.erase(found);
    return taken;
}

// The handle is set to null only on success; after a refusal the caller keeps it.
int Publisher::DeleteDataWriter(IDataWriter*& writer) {
    if (m_owner->DeleteWriter(*this, writer) != 0) {
        return 1;
    }
    writer = nullptr;
    return 0;
}

}  // namespace Varnix::dds::fast
