// Samples from the simulated controller's writer to a reader over Fast DDS on loopback TCP: the latency of one
// sample and the rate of bursts of 100, through this system's reader (raw offer consumed, or decoded by its
// type) beside a plain Fast DDS reader of the same topic, the bound that the layer adds to. Then the whole path
// of a subscription, from the writer to the data callback (list mode with 10 and 100 members, object mode),
// one sample at a time beside the plain reader of the same samples. Each plain reader runs with the QoS of the
// reader it stands beside, and its transport sends at once (TCP_NODELAY) as ours does. Prints the ratios.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <fastdds/dds/domain/DomainParticipant.hpp>
#include <fastdds/dds/domain/DomainParticipantFactory.hpp>
#include <fastdds/dds/subscriber/DataReader.hpp>
#include <fastdds/dds/subscriber/DataReaderListener.hpp>
#include <fastdds/dds/subscriber/SampleInfo.hpp>
#include <fastdds/dds/subscriber/Subscriber.hpp>
#include <fastdds/dds/topic/TopicDataType.hpp>
#include <fastdds/rtps/transport/TCPv4TransportDescriptor.h>
#include <fastrtps/utils/IPLocator.h>

#include "PeerRatio.h"
#include "controller_sim/DdsPublisher.h"
#include "controller_sim/ListSample.h"
#include "ddsagent/ClientSubDriver.h"
#include "ddsagent/NorthCLIParticipant.h"
#include "zvdds/EngineQos.h"
#include "zvdds/Qos.h"
#include "zvdds/RawBytesType.h"

namespace {

namespace Sim = Varnix::ControllerSim;
namespace dds = Varnix::dds;
namespace fdds = eprosima::fastdds::dds;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr const char* kTopic = "BenchTopic";
constexpr const char* kType = "BenchSample";
constexpr std::size_t kSampleBytes = 64;
constexpr int kBurst = 100;
constexpr std::int32_t kDepth = 1000;

Sim::DdsPublisher* gPublisher = nullptr;

// The readers of the rate and latency rows: reliable, a history that holds a whole burst several times over.
dds::DataReaderQos BurstQos() {
    dds::DataReaderQos qos;
    qos.reliability.kind = dds::RELIABLE_RELIABILITY_QOS;
    qos.history.depth = kDepth;
    qos.resourceLimits.maxSamplesPerInstance = kDepth;
    return qos;
}

// The reader that a subscription in its default mode gets: best effort, volatile, this system's defaults
// otherwise.
dds::DataReaderQos SubscriptionQos() {
    dds::DataReaderQos qos;
    qos.reliability.kind = dds::BEST_EFFORT_RELIABILITY_QOS;
    qos.durability.kind = dds::VOLATILE_DURABILITY_QOS;
    return qos;
}

// The engine's QoS of a reader with one of this system's QoS records, as this system's DDS layer sets it up.
fdds::DataReaderQos EngineQos(const dds::DataReaderQos& qos) {
    fdds::DataReaderQos native = fdds::DATAREADER_QOS_DEFAULT;
    Varnix::dds::fast::ApplyPolicies(native, qos);
    native.endpoint().history_memory_policy = Varnix::dds::fast::kMemoryPolicy;
    return native;
}

// What a reader received: a count and, per sample, the time from its stamp (its first 8 bytes) to now.
class Arrivals {
public:
    void Record(const std::uint8_t* body, std::size_t size) {
        std::int64_t stamp = 0;
        if (size >= sizeof(stamp)) {
            std::memcpy(&stamp, body, sizeof(stamp));
        }
        const std::int64_t now = Clock::now().time_since_epoch().count();
        std::lock_guard lock(m_mutex);
        m_latencies.push_back(now - stamp);
        ++m_count;
        m_changed.notify_all();
    }
    void ForgetLatencies() {
        std::lock_guard lock(m_mutex);
        m_latencies.clear();
    }
    std::uint64_t Count() {
        std::lock_guard lock(m_mutex);
        return m_count;
    }
    bool WaitFor(std::uint64_t count) {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, 5s, [&] { return m_count >= count; });
    }
    double MedianMicroseconds() {
        std::lock_guard lock(m_mutex);
        if (m_latencies.empty()) {
            return 0;
        }
        std::nth_element(m_latencies.begin(), m_latencies.begin() + m_latencies.size() / 2, m_latencies.end());
        return static_cast<double>(m_latencies[m_latencies.size() / 2]) / 1000.0;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::uint64_t m_count = 0;
    std::vector<std::int64_t> m_latencies;
};

std::vector<std::uint8_t> StampedSample() {
    std::vector<std::uint8_t> body(kSampleBytes, 0x5A);
    const std::int64_t now = Clock::now().time_since_epoch().count();
    std::memcpy(body.data(), &now, sizeof(now));
    return body;
}

// A reader of the benchmark, with the samples that reached it.
class MeasuredReader {
public:
    virtual ~MeasuredReader() = default;
    virtual bool Ready() const { return true; }
    Arrivals arrivals;
};

// This system's reader: a participant as the subscription client makes it, a reader of the raw type that
// either consumes the raw offer or lets the reader decode the sample.
class OurReader : public dds::IDataReaderListener, public MeasuredReader {
public:
    OurReader(std::uint16_t port, bool consumeRaw) : m_raw(consumeRaw) {
        m_participant.Initial("127.0.0.1:" + std::to_string(port));
        dds::IDomainParticipant* participant = m_participant.GetDomainParticipant();
        dds::TypeSupport(new dds::RawBytesType(kType)).RegisterType(participant);
        m_topic = participant->CreateTopic(kTopic, kType, {});
        m_subscriber = participant->CreateSubscriber({{{"North"}}});
        m_reader = m_subscriber->CreateDataReader(m_topic, BurstQos(), this);
    }
    ~OurReader() override {
        m_subscriber->DeleteDataReader(m_reader);
        m_participant.GetDomainParticipant()->DeleteSubscriber(m_subscriber);
        m_participant.GetDomainParticipant()->DeleteTopic(m_topic);
    }
    bool OnDataAvailableImprove(const std::uint8_t* bytes, std::uint32_t length) override {
        if (m_raw && length >= 4) {
            arrivals.Record(bytes + 4, length - 4);
        }
        return m_raw;
    }
    void OnDataAvailable(dds::IDataReader* reader) override {
        dds::SampleInfo info;
        if (reader->take_next_sample(&m_sample, &info) == 0) {
            arrivals.Record(m_sample.body.data(), m_sample.body.size());
        }
    }

private:
    Varnix::PF::DDSAgent::NorthCLIParticipant m_participant;
    bool m_raw;
    dds::RawSample m_sample;
    dds::ITopic* m_topic = nullptr;
    dds::ISubscriber* m_subscriber = nullptr;
    dds::IDataReader* m_reader = nullptr;
};

// The plain Fast DDS reader: its own type that copies the body into a byte vector.
class PlainBytes : public fdds::TopicDataType {
public:
    explicit PlainBytes(const std::string& type) {
        setName(type.c_str());
        m_typeSize = 4096;
        m_isGetKeyDefined = false;
    }
    bool serialize(void*, eprosima::fastrtps::rtps::SerializedPayload_t*) override { return false; }
    bool deserialize(eprosima::fastrtps::rtps::SerializedPayload_t* payload, void* data) override {
        auto& body = *static_cast<std::vector<std::uint8_t>*>(data);
        body.assign(payload->data + 4, payload->data + payload->length);
        return payload->length >= 4;
    }
    std::function<std::uint32_t()> getSerializedSizeProvider(void*) override {
        return [] { return 4096u; };
    }
    void* createData() override { return new std::vector<std::uint8_t>(); }
    void deleteData(void* data) override { delete static_cast<std::vector<std::uint8_t>*>(data); }
    bool getKey(void*, eprosima::fastrtps::rtps::InstanceHandle_t*, bool) override { return false; }
};

class PlainReader : public fdds::DataReaderListener, public MeasuredReader {
public:
    PlainReader(std::uint16_t port, const dds::DataReaderQos& ours, const std::string& topic = kTopic,
                const std::string& type = kType) {
        fdds::DomainParticipantQos qos;
        qos.transport().use_builtin_transports = false;
        auto tcp = std::make_shared<eprosima::fastdds::rtps::TCPv4TransportDescriptor>();
        tcp->interfaceWhiteList.push_back("127.0.0.1");
        tcp->enable_tcp_nodelay = true;
        qos.transport().user_transports.push_back(tcp);
        eprosima::fastrtps::rtps::Locator_t peer;
        peer.kind = LOCATOR_KIND_TCPv4;
        eprosima::fastrtps::rtps::IPLocator::setIPv4(peer, "127.0.0.1");
        eprosima::fastrtps::rtps::IPLocator::setPhysicalPort(peer, port);
        qos.wire_protocol().builtin.initialPeersList.push_back(peer);
        m_participant = fdds::DomainParticipantFactory::get_instance()->create_participant(0, qos);
        fdds::TypeSupport(new PlainBytes(type)).register_type(m_participant);
        m_topic = m_participant->create_topic(topic, type, fdds::TOPIC_QOS_DEFAULT);
        fdds::SubscriberQos subscriberQos;
        subscriberQos.partition().push_back("North");
        m_subscriber = m_participant->create_subscriber(subscriberQos);
        m_reader = m_subscriber->create_datareader(m_topic, EngineQos(ours), this);
    }
    ~PlainReader() override {
        m_participant->delete_contained_entities();
        fdds::DomainParticipantFactory::get_instance()->delete_participant(m_participant);
    }
    void on_data_available(fdds::DataReader* reader) override {
        fdds::SampleInfo info;
        while (reader->take_next_sample(&m_body, &info) == ReturnCode_t::RETCODE_OK) {
            if (info.valid_data) {
                arrivals.Record(m_body.data(), m_body.size());
            }
        }
    }

private:
    using ReturnCode_t = eprosima::fastrtps::types::ReturnCode_t;
    fdds::DomainParticipant* m_participant = nullptr;
    fdds::Topic* m_topic = nullptr;
    fdds::Subscriber* m_subscriber = nullptr;
    fdds::DataReader* m_reader = nullptr;
    std::vector<std::uint8_t> m_body;
};

// Until the reader has matched the writer as well, samples may be lost: publishes one sample at a time until
// one arrives, then lets the rest drain.
bool Warm(Arrivals& arrivals, const std::string& topic, const std::function<std::vector<std::uint8_t>()>& sample) {
    const auto deadline = Clock::now() + 10s;
    while (gPublisher->MatchedValueReaders(topic) < 1 || arrivals.Count() == 0) {
        if (Clock::now() > deadline) {
            std::fprintf(stderr, "%s: %d readers matched, %llu samples arrived in 10 s\n", topic.c_str(),
                         gPublisher->MatchedValueReaders(topic), static_cast<unsigned long long>(arrivals.Count()));
            return false;
        }
        if (gPublisher->MatchedValueReaders(topic) >= 1) {
            gPublisher->PublishValue(topic, sample());
        }
        std::this_thread::sleep_for(50ms);
    }
    std::this_thread::sleep_for(200ms);
    return true;
}

// The reader of the benchmark that runs. The framework runs a benchmark several times: its reader is made,
// discovered and warmed up once, and goes before the reader of the next benchmark is made, so that no other
// reader shares the writer with it.
class CurrentReader {
public:
    // The benchmark's reader, warmed up on `topic`; null when it could not be made or no sample reached it. A
    // reader that the writer has not matched in time is made once more: a participant made right after another
    // left is at times not discovered.
    MeasuredReader* For(const std::string& name, const std::function<std::unique_ptr<MeasuredReader>()>& make,
                        const std::string& topic, const std::function<std::vector<std::uint8_t>()>& sample) {
        for (int attempt = 0; attempt < 2 && !(m_name == name && m_warmed); ++attempt) {
            if (m_name != name) {
                Drop();
                m_reader = make();
                m_name = name;
            }
            m_warmed = m_reader->Ready() && Warm(m_reader->arrivals, topic, sample);
            if (!m_warmed) {
                Drop();
            }
        }
        return m_warmed ? m_reader.get() : nullptr;
    }
    void Drop() {
        m_reader.reset();
        m_name.clear();
        m_warmed = false;
    }

private:
    std::string m_name;
    std::unique_ptr<MeasuredReader> m_reader;
    bool m_warmed = false;
};
CurrentReader gCurrent;

struct Result {
    double samplesPerSecond = 0;
    double medianMicroseconds = 0;
};
std::map<std::string, Result> gResults;

enum class Reader { OursRaw, OursDecoded, Plain };

const char* Name(Reader kind) {
    return kind == Reader::Plain ? "PlainFastDds" : kind == Reader::OursRaw ? "OursRaw" : "OursDecoded";
}

void PrintRatios() {
    const Result& plainBurst = gResults["PlainFastDds/Burst100"];
    const Result& plainLatency = gResults["PlainFastDds/Latency"];
    for (const char* ours : {"OursRaw", "OursDecoded"}) {
        const Result& burst = gResults[std::string(ours) + "/Burst100"];
        const Result& latency = gResults[std::string(ours) + "/Latency"];
        std::printf(
            "%s: %.0f%% of the plain reader's samples per second (goal >= 70%%), median latency %+.1f us "
            "(goal <= +20 us)\n",
            ours, plainBurst.samplesPerSecond > 0 ? 100.0 * burst.samplesPerSecond / plainBurst.samplesPerSecond : 0.0,
            latency.medianMicroseconds - plainLatency.medianMicroseconds);
    }
}

// Bursts of `burst` samples of `topic`, each waited for whole: with bursts of 1, the latency of one sample.
void Measure(benchmark::State& state, const std::string& name,
             const std::function<std::unique_ptr<MeasuredReader>()>& make, const std::string& topic,
             const std::function<std::vector<std::uint8_t>()>& sample, int burst) {
    MeasuredReader* reader = gCurrent.For(name, make, topic, sample);
    if (reader == nullptr) {
        state.SkipWithError("no sample reached the reader");
        return;
    }
    reader->arrivals.ForgetLatencies();
    std::uint64_t expected = reader->arrivals.Count();
    const auto start = Clock::now();
    for (auto _ : state) {
        for (int i = 0; i < burst; ++i) {
            gPublisher->PublishValue(topic, sample());
        }
        expected += static_cast<std::uint64_t>(burst);
        if (!reader->arrivals.WaitFor(expected)) {
            gCurrent.Drop();
            state.SkipWithError("samples lost or late");
            return;
        }
    }
    const std::chrono::duration<double> elapsed = Clock::now() - start;
    const double samples = static_cast<double>(state.iterations()) * burst;
    state.SetItemsProcessed(static_cast<std::int64_t>(samples));
    const double median = reader->arrivals.MedianMicroseconds();
    state.counters["median_us"] = median;
    gResults[name] = {samples / std::max(elapsed.count(), 1e-9), median};
}

void Bench(benchmark::State& state, Reader kind, int burst) {
    const std::uint16_t port = gPublisher->Port();
    const std::string name = std::string(Name(kind)) + (burst == 1 ? "/Latency" : "/Burst100");
    const auto make = [port, kind]() -> std::unique_ptr<MeasuredReader> {
        if (kind == Reader::Plain) {
            return std::make_unique<PlainReader>(port, BurstQos());
        }
        return std::make_unique<OurReader>(port, kind == Reader::OursRaw);
    };
    Measure(state, name, make, kTopic, StampedSample, burst);
}

// The whole path of a subscription: the reader that the value-subscription driver makes for it, its listener
// turning each sample into attribute values, and the data callback, which takes the stamp from the first value.
enum class Shape { List10, List100, Object };

const char* Name(Shape shape) {
    return shape == Shape::List10 ? "List10" : shape == Shape::List100 ? "List100" : "Object";
}

std::string TopicOf(Shape shape) { return std::string("Bench") + Name(shape); }

constexpr const char* kObjectType = "BenchImage";

// Samples of a shape, stamped: a 64-bit stamp, then 32-bit members (9 or 99 of them; 9 in the object).
class ShapedSamples {
public:
    explicit ShapedSamples(Shape shape)
        : m_shape(shape), m_members(shape == Shape::List100 ? 100 : 10), m_fill(m_members - 1, 7) {
        m_list.push_back({"m0", "int64_t", 0});
        std::string xml = R"(<Types><Type><Struct name="Image"><M name="m0" typeInfo="LINT" index="0"/>)";
        for (std::size_t i = 1; i < m_members; ++i) {
            m_list.push_back({"m" + std::to_string(i), "int32_t", 0});
            xml += "<M name=\"m" + std::to_string(i) + "\" typeInfo=\"DINT\" index=\"" + std::to_string(i) + "\"/>";
        }
        m_objects = {xml + "</Struct></Type></Types>", kObjectType};
        if (shape != Shape::Object) {
            m_encoder = std::make_unique<Sim::ListSample>(TopicOf(shape), m_list, 11);
        }
    }
    std::vector<std::uint8_t> Stamped() {
        const std::int64_t now = Clock::now().time_since_epoch().count();
        if (!m_encoder) {
            std::vector<std::uint8_t> body(8 + 4 * (m_members - 1), 7);
            std::memcpy(body.data(), &now, sizeof(now));
            return body;
        }
        std::vector<const void*> values{&now};
        for (const std::int32_t& value : m_fill) {
            values.push_back(&value);
        }
        return m_encoder->Encode(values);
    }
    bool IsObject() const { return m_shape == Shape::Object; }
    const Varnix::PF::DDSAgent::DynMemberList& Members() const { return m_list; }
    const std::vector<std::string>& Objects() const { return m_objects; }

private:
    Shape m_shape;
    std::size_t m_members;
    std::vector<std::int32_t> m_fill;
    Varnix::PF::DDSAgent::DynMemberList m_list;
    std::vector<std::string> m_objects;
    std::unique_ptr<Sim::ListSample> m_encoder;
};

class WholePath : public MeasuredReader {
public:
    WholePath(std::uint16_t port, const ShapedSamples& samples, Shape shape)
        : m_key("127.0.0.1:" + std::to_string(port)) {
        namespace Service = Varnix::PF::Service;
        SubscriptionRefData subscription;
        subscription.Name = "bench";
        subscription.TopicId = TopicOf(shape);
        subscription.Config.Mode = static_cast<eSubscriptionMode>(samples.IsObject() ? 4 : 0);  // best effort, volatile
        const std::uint32_t version = 11;
        const auto callback = [this](const std::string&, const std::vector<AttributeData>& values) {
            if (!values.empty()) {
                arrivals.Record(values[0].Value.data(), values[0].Value.size());
            }
        };
        Service::ClientSubDriver* driver = Service::ClientSubDriver::GetInstance();
        const auto stamps = std::make_shared<Service::SampleStamps>();
        m_created = samples.IsObject()
                        ? driver->CreateReader(m_key, subscription, samples.Objects(), callback, &version, stamps)
                        : driver->CreateReader(m_key, subscription, samples.Members(), callback, {}, &version, stamps);
    }
    ~WholePath() override { Varnix::PF::Service::ClientSubDriver::GetInstance()->DeleteReader(m_key, "bench"); }
    bool Ready() const override { return m_created >= 0; }

private:
    std::string m_key;
    std::int64_t m_created = -1;
};

void BenchWholePath(benchmark::State& state, Shape shape, bool plain) {
    ShapedSamples samples(shape);
    const std::string topic = TopicOf(shape);
    const std::string name = std::string(plain ? "PlainFastDds/" : "WholePath/") + Name(shape);
    const auto make = [&]() -> std::unique_ptr<MeasuredReader> {
        if (plain) {
            return std::make_unique<PlainReader>(gPublisher->Port(), SubscriptionQos(), topic,
                                                 samples.IsObject() ? kObjectType : "dyn" + topic);
        }
        return std::make_unique<WholePath>(gPublisher->Port(), samples, shape);
    };
    Measure(
        state, name, make, topic, [&] { return samples.Stamped(); }, 1);
}

void PrintWholePathRatios() {
    for (Shape shape : {Shape::List10, Shape::List100, Shape::Object}) {
        const Result& ours = gResults[std::string("WholePath/") + Name(shape)];
        const Result& plain = gResults[std::string("PlainFastDds/") + Name(shape)];
        std::printf("WholePath/%s: %.0f%% of the plain reader's samples per second, median latency %+.1f us\n",
                    Name(shape),
                    plain.samplesPerSecond > 0 ? 100.0 * ours.samplesPerSecond / plain.samplesPerSecond : 0.0,
                    ours.medianMicroseconds - plain.medianMicroseconds);
    }
}

}  // namespace

int main(int argc, char** argv) {
    Sim::DdsConfig config;
    config.port = 0;
    config.period = 0ms;
    config.valueDepth = kDepth;
    std::string error;
    auto publisher = Sim::DdsPublisher::Start(config, error);
    if (!publisher) {
        fprintf(stderr, "dds_bench: %s\n", error.c_str());
        return 1;
    }
    publisher->AddSubscription(kTopic, kType);
    for (Shape shape : {Shape::List10, Shape::List100, Shape::Object}) {
        const std::string topic = TopicOf(shape);
        publisher->AddSubscription(topic, shape == Shape::Object ? kObjectType : "dyn" + topic);
    }
    gPublisher = publisher.get();

    std::vector<zvbench::PeerRatio> ratios;
    for (Reader kind : {Reader::OursRaw, Reader::OursDecoded, Reader::Plain}) {
        const std::string name = Name(kind);
        benchmark::RegisterBenchmark((name + "/Latency").c_str(), Bench, kind, 1)->UseRealTime();
        benchmark::RegisterBenchmark((name + "/Burst100").c_str(), Bench, kind, kBurst)->UseRealTime();
        if (kind != Reader::Plain) {
            ratios.push_back({name + " samples per second / plain reader's", name + "/Burst100/real_time",
                              "PlainFastDds/Burst100/real_time", "items_per_second"});
            ratios.push_back({name + " median latency / plain reader's", name + "/Latency/real_time",
                              "PlainFastDds/Latency/real_time", "median_us"});
        }
    }
    for (Shape shape : {Shape::List10, Shape::List100, Shape::Object}) {
        for (bool plain : {false, true}) {
            const std::string name = std::string(plain ? "PlainFastDds/" : "WholePath/") + Name(shape);
            benchmark::RegisterBenchmark(name.c_str(), BenchWholePath, shape, plain)->UseRealTime();
        }
        const std::string ours = std::string("WholePath/") + Name(shape) + "/real_time";
        const std::string peer = std::string("PlainFastDds/") + Name(shape) + "/real_time";
        ratios.push_back({std::string("WholePath/") + Name(shape) + " samples per second / plain reader's", ours, peer,
                          "items_per_second"});
        ratios.push_back(
            {std::string("WholePath/") + Name(shape) + " median latency / plain reader's", ours, peer, "median_us"});
    }
    zvbench::Initialize(&argc, argv);
    zvbench::RunBesidePeers(ratios);
    gCurrent.Drop();
    benchmark::Shutdown();
    PrintRatios();
    PrintWholePathRatios();
    return 0;
}
