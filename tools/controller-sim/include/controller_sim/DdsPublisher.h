// The simulated controller's DDS side: a participant whose TCP transport listens on the subscription port,
// with, per live subscription, a writer of its value topic and of its state topic ("<topic>SubStateNotify").
//
// Writers are reliable, transient local and keep the last sample, in partition "North". A subscription's value topic
// carries the current sample of its variables, made by one thread of the side's own, outside its mutex, when the
// subscription's first reader has matched, when PublishImage is told that one of its values changed, and every
// period: an object subscription's raw image; a list subscription's sample, every period only when its readers take
// only what comes after them (best effort). Those readers would miss what went out before they matched, so nothing
// goes out on such a subscription until the first one has (and, for a client new to the side, until a second after
// the side found it: its readers find the writers a moment after the side has found them; clients found after the
// reader has matched do not hold it back): its first sample comes then, whatever the period. Without a period, such a
// list gets no sample of the side's own unless the configuration asks for them (tests play them). The readers of the
// execution state and redundancy role a client follows, and of its new diagnosis records, take the last sample written
// before they came: those values go out first and then as they change, whatever the period. Changes told while a
// sample is being made go out together in the next one. Every period it publishes on
// each live subscription the state notice of the configuration; tests publish notices and samples of their own with
// PublishState and PublishValue. State notices are encoded here, apart from the client's type support: kind as uint32,
// then the text as length, characters and NUL, all little-endian CDR behind the header 00 01 00 00.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace Varnix::dds {
class IDataWriter;
class IDomainParticipant;
class IPublisher;
class ITopic;
}  // namespace Varnix::dds

namespace Varnix::ControllerSim {

class Forwarder;

// The DDS engine listens only on addresses that an interface carries. A side on another loopback address (127.0.0.2,
// for one) listens on 127.0.0.1 at a port of its own, the DDS port of its address is forwarded to it, and it announces
// its address and the DDS port, so that a client keeps to the one connection it made there.
struct DdsConfig {
    std::string address = "127.0.0.1";            // dotted IPv4 where clients reach the side
    std::uint16_t port = 60001;                   // 0: a free port the system chooses
    std::chrono::milliseconds announcement{250};  // short, so that clients match within a second
    std::chrono::milliseconds period{1000};       // of the periodic samples; 0: none
    // Without a period, the lists whose readers take only what comes after them get samples of the side's own too
    // (first once a reader has matched, then as they change), as the program's do; off, a test plays them.
    bool listSamplesWithoutPeriod = false;
    std::uint32_t stateKind = 0;  // the periodic state notice
    std::string stateText = "{}";
    std::int32_t valueDepth = 1;  // samples a value writer keeps for readers that have not acknowledged them
};

// One state notice as written: kind as uint32, then the text as length n + 1, characters and NUL, behind the
// little-endian CDR header.
std::vector<std::uint8_t> EncodeStateNotice(std::uint32_t kind, const std::string& text);

class DdsPublisher {
public:
    // Null, with the reason, when the participant cannot be made (the port is taken, for one), or when the process
    // began making a participant before its first side started: clients of the process would not reach it through its
    // transport.
    static std::unique_ptr<DdsPublisher> Start(DdsConfig config, std::string& error);
    ~DdsPublisher();
    DdsPublisher(const DdsPublisher&) = delete;
    DdsPublisher& operator=(const DdsPublisher&) = delete;

    // Where clients reach it.
    std::uint16_t Port() const { return mConfig.port; }
    // Where its transport listens: on 127.0.0.1 behind the forwarder when no interface carries its address.
    std::uint16_t ListeningPort() const { return mListeningPort; }

    // The current sample of a subscription: an object image or a list sample; none once it has ended.
    using ImageSource = std::function<std::optional<std::vector<std::uint8_t>>()>;

    // A subscription began: its value topic (samples of `valueType`) and state topic get their writers. An
    // object subscription comes with the source of its image, a list subscription with that of its list samples
    // (`list`), every period too when its readers take only what comes after them (`cyclic`). The first image, and the
    // first sample of a cyclic list, go out as soon as the first reader has matched; the other lists send only their
    // changes, since their client reads the values as it subscribes. The source is called on the side's thread.
    void AddSubscription(const std::string& topic, const std::string& valueType, ImageSource image = {},
                         bool list = false, bool cyclic = false);
    // Once it has returned, the subscription's source is no longer called.
    void RemoveSubscription(const std::string& topic);
    // Publishes one state notice on the subscription's state topic, or the given bytes as the body of one
    // (after the header): false when the subscription is not live or the write fails.
    bool PublishState(const std::string& topic, std::uint32_t kind, const std::string& text);
    bool PublishStateBody(const std::string& topic, const std::vector<std::uint8_t>& body);
    // Publishes one value sample with the given body (after the header); false as above.
    bool PublishValue(const std::string& topic, const std::vector<std::uint8_t>& body);
    // Has the current sample of a subscription published soon, as one of its values changed (not that of a list
    // which gets no sample of the side's own). Waits for no sample being made or written.
    void PublishImage(const std::string& topic);
    // Readers matched now with the subscription's state or value writer.
    std::int32_t MatchedStateReaders(const std::string& topic);
    std::int32_t MatchedValueReaders(const std::string& topic);
    // Called with a line for every sample published.
    void SetTrace(std::function<void(const std::string&)> trace);

private:
    struct Writers {
        Varnix::dds::ITopic* valueTopic = nullptr;
        Varnix::dds::ITopic* stateTopic = nullptr;
        Varnix::dds::IDataWriter* value = nullptr;
        Varnix::dds::IDataWriter* state = nullptr;
        ImageSource image;
        bool list = false;
        bool cyclic = false;
        // Its readers take only what comes after them, and none has matched yet: its samples wait until one has.
        bool awaitingReader = false;
        // Once its first reader has matched: when its first sample goes out, a second after the side found the last
        // client before then (the reader's own among them). Clients found later do not hold it back.
        std::optional<std::chrono::steady_clock::time_point> firstSampleAt;
        std::uint64_t serial = 0;  // tells this subscription from a later one of the same topic
    };

    // Tells when the side last found a new client.
    class Discovery;

    explicit DdsPublisher(DdsConfig config);
    bool Open(std::string& error);
    void DeleteWriters(Writers& writers);
    bool WriteState(const std::string& topic, Writers& writers, const std::vector<std::uint8_t>& body);
    bool WriteSample(const std::string& topic, Writers& writers, std::vector<std::uint8_t> body);
    std::int32_t Matched(const std::string& topic, Varnix::dds::IDataWriter* Writers::*writer);
    void Publish();
    bool Stopping();
    void PublishPeriodically(std::set<std::string>& round);
    bool TakeMatched(std::set<std::string>& round);
    void PublishCurrent(const std::string& topic);
    // Whether the side makes the subscription's samples itself: all but those of a list whose readers take only what
    // comes after them, without a period, unless the configuration asks for them.
    bool MakesSamplesOf(const Writers& writers) const;

    DdsConfig mConfig;
    std::unique_ptr<Discovery> mDiscovery;  // outlives the participant
    std::unique_ptr<Forwarder> mForwarder;  // from the side's address, where the engine cannot listen
    std::uint16_t mListeningPort = 0;
    std::string mTransportName;
    Varnix::dds::IDomainParticipant* mParticipant = nullptr;
    Varnix::dds::IPublisher* mPublisher = nullptr;

    std::mutex mMutex;  // of the writers, held while one writes: a reader that reads slowly holds it up
    std::map<std::string, Writers> mSubscriptions;
    std::uint64_t mLastSerial = 0;
    std::uint64_t mMaking = 0;  // serial of the subscription whose sample is being made; 0: none
    std::condition_variable mMade;
    std::function<void(const std::string&)> mTrace;

    std::mutex mChangedMutex;  // held across no write, so that what tells of a change never waits for one
    std::condition_variable mWake;
    bool mStopping = false;
    std::set<std::string> mChanged;  // subscriptions whose current sample is to go out
    std::thread mPublishing;
};

}  // namespace Varnix::ControllerSim
