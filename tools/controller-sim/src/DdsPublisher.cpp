#include "controller_sim/DdsPublisher.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <utility>

#include "controller_sim/Forwarder.h"
#include "testsupport/Listeners.h"
#include "zvdds/DomainParticipantFactory.h"
#include "zvdds/RawBytesType.h"
#include "zvdds/Transport.h"

namespace Varnix::ControllerSim {
namespace {

namespace dds = Varnix::dds;

constexpr const char* kPartition = "North";
constexpr const char* kStateSuffix = "SubStateNotify";
constexpr const char* kStateType = "SubStateData";
// How often the side looks whether the first reader of a subscription has matched, while one waits for it.
constexpr std::chrono::milliseconds kMatchPoll{10};
// How long after it has found a new client the side holds first samples back. It finds the readers of a client that
// is new to it before they find its writers (measured on loopback: 70 ms later), and a reader drops what comes from a
// writer it has not found yet.
constexpr std::chrono::seconds kNewClientSettles{1};
// The discovery status of a participant found.
constexpr std::int32_t kParticipantDiscovered = 0;

void PutUint32(std::vector<std::uint8_t>& out, std::uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) {
        out.push_back(static_cast<std::uint8_t>(value >> shift));
    }
}

// Where a side listens whose own address no interface carries.
constexpr const char* kListeningLoopback = "127.0.0.1";

// Whether an interface carries the dotted IPv4 address: the DDS engine listens there only then.
bool CarriedByAnInterface(const std::string& address) {
    in_addr wanted{};
    ifaddrs* interfaces = nullptr;
    if (inet_pton(AF_INET, address.c_str(), &wanted) != 1 || getifaddrs(&interfaces) != 0) {
        return false;
    }
    bool carried = false;
    for (const ifaddrs* entry = interfaces; entry != nullptr && !carried; entry = entry->ifa_next) {
        carried = entry->ifa_addr != nullptr && entry->ifa_addr->sa_family == AF_INET &&
                  reinterpret_cast<const sockaddr_in*>(entry->ifa_addr)->sin_addr.s_addr == wanted.s_addr;
    }
    freeifaddrs(interfaces);
    return carried;
}

dds::DataWriterQos WriterQos(std::int32_t depth) {
    dds::DataWriterQos qos;
    qos.reliability.kind = dds::RELIABLE_RELIABILITY_QOS;
    qos.durability.kind = dds::TRANSIENT_LOCAL_DURABILITY_QOS;
    qos.history.kind = dds::KEEP_LAST_HISTORY_QOS;
    qos.history.depth = depth;
    qos.resourceLimits.maxSamplesPerInstance = std::max(depth, qos.resourceLimits.maxSamplesPerInstance);
    qos.resourceLimits.maxSamples = std::max(depth, qos.resourceLimits.maxSamples);
    return qos;
}

}  // namespace

std::vector<std::uint8_t> EncodeStateNotice(std::uint32_t kind, const std::string& text) {
    std::vector<std::uint8_t> body;
    PutUint32(body, kind);
    PutUint32(body, static_cast<std::uint32_t>(text.size() + 1));
    body.insert(body.end(), text.begin(), text.end());
    body.push_back(0);
    return body;
}

// The readers of a client that is new to the side find its writers a moment after the side has found them.
class DdsPublisher::Discovery : public dds::IDomainParticipantListener {
public:
    void OnParticipantDiscovery(dds::IDomainParticipant*, const Varnix::rtps::ParticipantDiscoveryInfo& info) override {
        if (info.status == kParticipantDiscovered) {
            mSettled = (std::chrono::steady_clock::now() + kNewClientSettles).time_since_epoch().count();
        }
    }
    // From when on the readers of every client found so far have found the writers they match.
    std::chrono::steady_clock::time_point Settled() const {
        return std::chrono::steady_clock::time_point(std::chrono::steady_clock::duration(mSettled.load()));
    }

private:
    std::atomic<std::chrono::steady_clock::rep> mSettled{0};
};

DdsPublisher::DdsPublisher(DdsConfig config) : mConfig(std::move(config)), mDiscovery(std::make_unique<Discovery>()) {}

std::unique_ptr<DdsPublisher> DdsPublisher::Start(DdsConfig config, std::string& error) {
    std::unique_ptr<DdsPublisher> publisher(new DdsPublisher(std::move(config)));
    if (!publisher->Open(error)) {
        return nullptr;
    }
    publisher->mPublishing = std::thread(&DdsPublisher::Publish, publisher.get());
    return publisher;
}

bool DdsPublisher::Open(std::string& error) {
    if (mConfig.port == 0 && (mConfig.port = Testing::ReusablePort()) == 0) {
        error = "no free port for the DDS transport on " + mConfig.address;
        return false;
    }
    auto transport = std::make_shared<Varnix::rtps::TCPTransportConfig>();
    transport->listeningPort = mConfig.port;
    transport->interfaceAddress = mConfig.address;
    const bool forwarded = !CarriedByAnInterface(mConfig.address);
    if (forwarded) {
        transport->interfaceAddress = kListeningLoopback;
        transport->listeningPort = Testing::ReusablePort();
        transport->announcedAddress = mConfig.address;
        transport->announcedPort = mConfig.port;
        if (transport->listeningPort == 0) {
            error = "no free port for the DDS transport on " + transport->interfaceAddress;
            return false;
        }
    }
    mListeningPort = transport->listeningPort;
    // Clients in this process (tests) then reach the simulator through its transport, as from outside: settled by the
    // process's first making of a participant, so the simulator starts before any client of the process.
    if (!dds::DomainParticipantFactory::SendLocalSamplesThroughTransports()) {
        error =
            "DDS samples within this process would not go through the transports: the process began making a "
            "participant before the simulator first started";
        return false;
    }
    mTransportName = "Sim" + transport->interfaceAddress + ":" + std::to_string(transport->listeningPort);
    transport->name = mTransportName;
    if (Varnix::rtps::TransportStack::GetInstance()->AddConfig(transport) != 0) {
        error = "DDS transport " + mTransportName + " registered already";
        return false;
    }
    dds::DomainParticipantQos qos;
    qos.name = "controller-sim";
    qos.discovery.announcementPeriod = {static_cast<std::int32_t>(mConfig.announcement.count() / 1000),
                                        static_cast<std::uint32_t>(mConfig.announcement.count() % 1000 * 1000000)};
    qos.defaultUnicastLocators.push_back({Varnix::rtps::kLocatorKindTcpV4, mTransportName});
    mParticipant = dds::DomainParticipantFactory::GetInstance()->CreateParticipant(0, qos, mDiscovery.get());
    if (mParticipant == nullptr) {
        Varnix::rtps::TransportStack::GetInstance()->DeleteConfig(mTransportName);
        error = "cannot listen for DDS on " + mConfig.address + ":" + std::to_string(mConfig.port);
        return false;
    }
    dds::TypeSupport(new dds::RawBytesType(kStateType)).RegisterType(mParticipant);
    mPublisher = mParticipant->CreatePublisher({{{kPartition}}});
    if (mPublisher == nullptr) {
        error = "no DDS publisher";
        return false;
    }
    if (forwarded) {
        mForwarder = Forwarder::Start(mConfig.address, mConfig.port, transport->interfaceAddress,
                                      transport->listeningPort, error);
    }
    return !forwarded || mForwarder != nullptr;
}

DdsPublisher::~DdsPublisher() {
    {
        std::lock_guard lock(mChangedMutex);
        mStopping = true;
    }
    mWake.notify_all();
    if (mPublishing.joinable()) {
        mPublishing.join();
    }
    if (mParticipant != nullptr) {
        dds::DomainParticipantFactory::GetInstance()->DeleteParticipant(mParticipant);
        Varnix::rtps::TransportStack::GetInstance()->DeleteConfig(mTransportName);
    }
}

void DdsPublisher::AddSubscription(const std::string& topic, const std::string& valueType, ImageSource image, bool list,
                                   bool cyclic) {
    std::unique_lock lock(mMutex);
    if (mSubscriptions.count(topic) != 0) {
        return;
    }
    dds::TypeSupport(new dds::RawBytesType(valueType)).RegisterType(mParticipant);
    Writers writers;
    writers.valueTopic = mParticipant->CreateTopic(topic, valueType, {});
    writers.stateTopic = mParticipant->CreateTopic(topic + kStateSuffix, kStateType, {});
    if (writers.valueTopic != nullptr) {
        writers.value = mPublisher->CreateDataWriter(writers.valueTopic, WriterQos(mConfig.valueDepth));
    }
    if (writers.stateTopic != nullptr) {
        writers.state = mPublisher->CreateDataWriter(writers.stateTopic, WriterQos(1));
    }
    if ((writers.value == nullptr || writers.state == nullptr) && mTrace) {
        // The engine refused it or held the participant past the wait: the subscription's readers hear nothing.
        mTrace("no DDS writer for " + topic + ": the engine did not make it");
    }
    writers.image = std::move(image);
    writers.list = list;
    writers.cyclic = list && cyclic;
    writers.serial = ++mLastSerial;
    // A reader that takes only what comes after it would miss a sample sent before it has matched.
    writers.awaitingReader =
        writers.value != nullptr && writers.image && (!writers.list || (writers.cyclic && MakesSamplesOf(writers)));
    const bool awaiting = writers.awaitingReader;
    mSubscriptions.emplace(topic, std::move(writers));
    lock.unlock();
    if (awaiting) {
        PublishImage(topic);  // wakes the side's thread, which then looks for the reader until it has matched
    }
}

void DdsPublisher::RemoveSubscription(const std::string& topic) {
    std::unique_lock lock(mMutex);
    const auto found = mSubscriptions.find(topic);
    if (found == mSubscriptions.end()) {
        return;
    }
    const std::uint64_t serial = found->second.serial;
    mMade.wait(lock, [&] { return mMaking != serial; });  // its source may go once this returns
    DeleteWriters(found->second);
    mSubscriptions.erase(found);
}

void DdsPublisher::DeleteWriters(Writers& writers) {
    for (dds::IDataWriter** writer : {&writers.value, &writers.state}) {
        if (*writer != nullptr) {
            mPublisher->DeleteDataWriter(*writer);
        }
    }
    for (dds::ITopic* topic : {writers.valueTopic, writers.stateTopic}) {
        if (topic != nullptr) {
            mParticipant->DeleteTopic(topic);
        }
    }
}

bool DdsPublisher::PublishState(const std::string& topic, std::uint32_t kind, const std::string& text) {
    return PublishStateBody(topic, EncodeStateNotice(kind, text));
}

bool DdsPublisher::PublishStateBody(const std::string& topic, const std::vector<std::uint8_t>& body) {
    std::lock_guard lock(mMutex);
    const auto found = mSubscriptions.find(topic);
    return found != mSubscriptions.end() && WriteState(topic, found->second, body);
}

bool DdsPublisher::WriteState(const std::string& topic, Writers& writers, const std::vector<std::uint8_t>& body) {
    dds::RawSample sample;
    sample.body = body;
    const bool written = writers.state != nullptr && writers.state->Write(&sample) == 0;
    if (written && mTrace) {
        mTrace("published " + std::to_string(body.size()) + " bytes on " + topic + kStateSuffix);
    }
    return written;
}

bool DdsPublisher::PublishValue(const std::string& topic, const std::vector<std::uint8_t>& body) {
    std::lock_guard lock(mMutex);
    const auto found = mSubscriptions.find(topic);
    dds::RawSample sample;
    sample.body = body;
    return found != mSubscriptions.end() && found->second.value != nullptr && found->second.value->Write(&sample) == 0;
}

void DdsPublisher::PublishImage(const std::string& topic) {
    {
        std::lock_guard lock(mChangedMutex);
        mChanged.insert(topic);
    }
    mWake.notify_all();
}

bool DdsPublisher::WriteSample(const std::string& topic, Writers& writers, std::vector<std::uint8_t> body) {
    if (writers.value == nullptr) {
        return false;
    }
    dds::RawSample sample;
    sample.body = std::move(body);
    const bool written = writers.value->Write(&sample) == 0;
    if (written && mTrace) {
        mTrace("published " + std::string(writers.list ? "sample" : "image") + " of " +
               std::to_string(sample.body.size()) + " bytes on " + topic);
    }
    return written;
}

std::int32_t DdsPublisher::MatchedStateReaders(const std::string& topic) { return Matched(topic, &Writers::state); }

std::int32_t DdsPublisher::MatchedValueReaders(const std::string& topic) { return Matched(topic, &Writers::value); }

std::int32_t DdsPublisher::Matched(const std::string& topic, dds::IDataWriter* Writers::*writer) {
    std::lock_guard lock(mMutex);
    const auto found = mSubscriptions.find(topic);
    return found == mSubscriptions.end() || found->second.*writer == nullptr
               ? 0
               : (found->second.*writer)->MatchedReaders();
}

void DdsPublisher::SetTrace(std::function<void(const std::string&)> trace) {
    std::lock_guard lock(mMutex);
    mTrace = std::move(trace);
}

// Each round makes the sample of every subscription told of once, outside the mutexes, so that a large one holds up
// neither the controller's writes that tell of changes nor the other subscriptions' samples.
void DdsPublisher::Publish() {
    const bool periodic = mConfig.period.count() > 0;
    auto nextPeriod = std::chrono::steady_clock::now() + mConfig.period;
    bool awaiting = false;  // a subscription waits for its first reader
    for (;;) {
        std::set<std::string> round;
        {
            std::unique_lock lock(mChangedMutex);
            const auto woken = [&] { return mStopping || !mChanged.empty(); };
            if (awaiting) {
                const auto poll = std::chrono::steady_clock::now() + kMatchPoll;
                mWake.wait_until(lock, periodic ? std::min(nextPeriod, poll) : poll, woken);
            } else if (periodic) {
                mWake.wait_until(lock, nextPeriod, woken);
            } else {
                mWake.wait(lock, woken);
            }
            if (mStopping) {
                return;
            }
            round = std::exchange(mChanged, {});
        }
        if (periodic && std::chrono::steady_clock::now() >= nextPeriod) {
            nextPeriod = std::chrono::steady_clock::now() + mConfig.period;
            PublishPeriodically(round);
        }
        awaiting = TakeMatched(round);
        for (const std::string& topic : round) {
            if (Stopping()) {
                return;
            }
            PublishCurrent(topic);
        }
    }
}

bool DdsPublisher::Stopping() {
    std::lock_guard lock(mChangedMutex);
    return mStopping;
}

// The state notice of every subscription; the images, and the list samples whose readers take only what comes after
// them, join the round once their first reader has matched.
void DdsPublisher::PublishPeriodically(std::set<std::string>& round) {
    const std::vector<std::uint8_t> state = EncodeStateNotice(mConfig.stateKind, mConfig.stateText);
    std::lock_guard lock(mMutex);
    for (auto& [topic, writers] : mSubscriptions) {
        if ((!writers.list || writers.cyclic) && !writers.awaitingReader) {
            round.insert(topic);
        }
        WriteState(topic, writers, state);
    }
}

// The subscriptions whose first reader has matched since the last look, and had time to find the writer when its
// client is new, join the round with the sample that was held back for it; true while others still wait.
bool DdsPublisher::TakeMatched(std::set<std::string>& round) {
    const auto now = std::chrono::steady_clock::now();
    std::lock_guard lock(mMutex);
    bool waiting = false;
    for (auto& [topic, writers] : mSubscriptions) {
        if (!writers.awaitingReader) {
            continue;
        }
        if (!writers.firstSampleAt && writers.value->MatchedReaders() > 0) {
            writers.firstSampleAt = mDiscovery->Settled();
        }
        if (writers.firstSampleAt && now >= *writers.firstSampleAt) {
            writers.awaitingReader = false;
            round.insert(topic);
        } else {
            waiting = true;
        }
    }
    return waiting;
}

void DdsPublisher::PublishCurrent(const std::string& topic) {
    std::unique_lock lock(mMutex);
    auto found = mSubscriptions.find(topic);
    if (found == mSubscriptions.end() || !found->second.image || found->second.awaitingReader ||
        !MakesSamplesOf(found->second)) {
        return;
    }
    const ImageSource source = found->second.image;
    const std::uint64_t serial = found->second.serial;
    mMaking = serial;
    lock.unlock();
    std::optional<std::vector<std::uint8_t>> body = source();
    lock.lock();
    mMaking = 0;
    mMade.notify_all();
    found = mSubscriptions.find(topic);
    if (found == mSubscriptions.end() || found->second.serial != serial) {
        return;
    }
    if (body) {
        WriteSample(topic, found->second, std::move(*body));
    } else if (mTrace) {
        mTrace("no sample on " + topic + ": a value does not fit its member");
    }
}

bool DdsPublisher::MakesSamplesOf(const Writers& writers) const {
    return !writers.cyclic || mConfig.period.count() > 0 || mConfig.listSamplesWithoutPeriod;
}

}  // namespace Varnix::ControllerSim
