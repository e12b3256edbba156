// Participants of the layer's tests that talk over TCP on 127.0.0.1: a listening one and clients that reach it, and
// listeners that record what they hear.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "HeldMatching.h"
#include "testsupport/CallLog.h"
#include "testsupport/Listeners.h"
#include "zvdds/DomainParticipantFactory.h"
#include "zvdds/RawBytesType.h"
#include "zvdds/Transport.h"

namespace Varnix::dds::Testing {

// A TCP socket listening on 127.0.0.1 at a port the system chose: holds the port until closed.
struct Listening {
    Listening() {
        fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in where{};
        where.sin_family = AF_INET;
        inet_pton(AF_INET, "127.0.0.1", &where.sin_addr);
        bind(fd, reinterpret_cast<sockaddr*>(&where), sizeof(where));
        listen(fd, 1);
        socklen_t size = sizeof(where);
        getsockname(fd, reinterpret_cast<sockaddr*>(&where), &size);
        port = ntohs(where.sin_port);
    }
    ~Listening() { Close(); }
    Listening(const Listening&) = delete;
    Listening& operator=(const Listening&) = delete;
    void Close() {
        if (fd >= 0) {
            close(fd);
            fd = -1;
        }
    }
    int fd = -1;
    std::uint16_t port = 0;
};

// A participant over a TCP transport registered under a name of its own, withdrawn with it.
class Peer {
public:
    Peer(const std::string& name, rtps::TCPTransportConfig transport, rtps::Time announcement = {3, 0},
         IDomainParticipantListener* listener = nullptr)
        : m_name(name) {
        transport.name = name;
        rtps::TransportStack::GetInstance()->AddConfig(std::make_shared<rtps::TCPTransportConfig>(transport));
        DomainParticipantQos qos;
        qos.name = name;
        qos.discovery.announcementPeriod = announcement;
        qos.discovery.initialPeers.push_back({rtps::kLocatorKindTcpV4, name});
        participant = DomainParticipantFactory::GetInstance()->CreateParticipant(0, qos, listener);
    }
    ~Peer() {
        if (participant != nullptr) {
            DomainParticipantFactory::GetInstance()->DeleteParticipant(participant);
        }
        rtps::TransportStack::GetInstance()->DeleteConfig(m_name);
    }
    Peer(const Peer&) = delete;
    Peer& operator=(const Peer&) = delete;
    IDomainParticipant* participant = nullptr;

private:
    std::string m_name;
};

inline rtps::TCPTransportConfig Server(std::uint16_t port) {
    rtps::TCPTransportConfig config;
    config.listeningPort = port;
    config.interfaceAddress = "127.0.0.1";
    return config;
}

inline rtps::TCPTransportConfig Client(std::uint16_t port, const std::string& host = "127.0.0.1") {
    rtps::TCPTransportConfig config;
    config.host = host;
    config.port = port;
    return config;
}

// A reliable, transient-local record of depth 10 for a writer (DataWriterQos) or a reader (DataReaderQos).
template <class Qos>
Qos Reliable() {
    Qos qos;
    qos.reliability.kind = RELIABLE_RELIABILITY_QOS;
    qos.durability.kind = TRANSIENT_LOCAL_DURABILITY_QOS;
    qos.history.depth = 10;
    return qos;
}

// Counts the writers matched with the readers it listens to, and those unmatched.
class Matches : public IDataReaderListener {
public:
    void OnSubscriptionMatched(IDataReader*, const SubscriptionMatchedStatus& status) override {
        if (status.currentCountChange > 0) {
            ++matched;
        } else if (status.currentCountChange < 0) {
            ++unmatched;
        }
    }
    std::atomic<int> matched{0};
    std::atomic<int> unmatched{0};
};

// Hears of deletions that wait past their deadline (the topic and how long the deletion waited), and of other calls
// that the engine held up (what and how long).
class Overdue : public IDomainParticipantListener {
public:
    void OnReaderDeletionOverdue(IDomainParticipant*, const std::string& topicName,
                                 std::chrono::milliseconds waited) override {
        calls.Add({topicName, waited});
    }
    void OnEngineOverdue(IDomainParticipant*, const std::string& what, std::chrono::milliseconds waited) override {
        engine.Add({what, waited});
    }
    Varnix::Testing::CallLog<std::pair<std::string, std::chrono::milliseconds>> calls;
    Varnix::Testing::CallLog<std::pair<std::string, std::chrono::milliseconds>> engine;
};

// A writer's participant and a readers' participant that reach each other over loopback, with a topic of raw
// samples on each.
struct Pair {
    explicit Pair(const std::string& name, IDomainParticipantListener* readersListener = nullptr)
        : port(Varnix::Testing::ReusablePort()),
          writers(name + "Writers", Server(port), {0, 100000000}),
          readers(name + "Readers", Client(port), {0, 100000000}, readersListener) {}
    ITopic* Topic(IDomainParticipant* participant, const std::string& name) {
        type.RegisterType(participant);
        return participant->CreateTopic(name, "Blob", {});
    }
    std::uint16_t port;
    Peer writers;
    Peer readers;
    TypeSupport type{new RawBytesType("Blob")};
};

// A subscription of a topic of its own on a participant, with a type of its own (the topic's name and "Blob"), made and
// ended step by step as the client's topic agent does.
struct Subscription {
    explicit Subscription(const std::string& topicName) : name(topicName), type(new RawBytesType(topicName + "Blob")) {}
    // The steps up to the reader, which the engine may hold up: 0 when each one succeeded.
    int Prepare(IDomainParticipant* on) {
        participant = on;
        if (type.RegisterType(participant) != 0) {
            return 1;
        }
        topic = participant->CreateTopic(name, type.GetTypeName(), {});
        subscriber = participant->CreateSubscriber({{{"North"}}});
        return topic != nullptr && subscriber != nullptr ? 0 : 1;
    }
    void MakeReader(IDataReaderListener* listener) {
        reader = subscriber->CreateDataReader(topic, Reliable<DataReaderQos>(), listener);
    }
    // The steps of its end: 0 when each one succeeded.
    int End() {
        return subscriber->DeleteDataReader(reader) + participant->DeleteSubscriber(subscriber) +
               participant->DeleteTopic(topic) + participant->UnregisterType(type.GetTypeName());
    }

    const std::string name;
    TypeSupport type;
    IDomainParticipant* participant = nullptr;
    ITopic* topic = nullptr;
    ISubscriber* subscriber = nullptr;
    IDataReader* reader = nullptr;
};

// Holds the engine of the pair's readers' participant inside the matching of a writer of "Held" with a reader of it.
inline bool Hold(HeldMatching& held, Pair& pair, ISubscriber* subscriber, IPublisher* publisher) {
    return held.Hold(subscriber, pair.Topic(pair.readers.participant, "Held"), publisher,
                     pair.Topic(pair.writers.participant, "Held"));
}

}  // namespace Varnix::dds::Testing
