#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "common/ResultCode.h"
#include "ddsagent/CallbackRegistry.h"
#include "ddsagent/INorthCLIParticipant.h"
#include "ddsagent/SubscriptionTypes.h"

namespace Varnix::PF::Service {

// What a value reader decodes and where it stamps the time of each sample.
struct ValueReaderInfo {
    std::atomic<std::int64_t>* lastSampleTime = nullptr;
    std::atomic<bool>* sampleIdle = nullptr;
    std::uint32_t modelVersion = 0;
    std::vector<std::string> objectList;  // raw samples: XML layout first, sample type name last
    std::vector<DynMemberInfo> members;   // samples decoded through a dynamic type
    std::vector<std::uint32_t> indexes;   // indexed delivery unless empty or led by 0xFFFFFFFF
    std::map<std::string, std::uint8_t> alignInfo;
    bool bigEndian = false;
};

// The DDS side of one controller: its participant and one value reader per topic.
class ClientSubStation {
public:
    explicit ClientSubStation(std::unique_ptr<INorthCLIParticipant> participant);

    INorthCLIParticipant* GetParticipant() const { return m_participant.get(); }
    CallbackRegistry<SubscribeDataCallback, ValueReaderInfo>& Callbacks() { return m_callbacks; }

private:
    std::unique_ptr<INorthCLIParticipant> m_participant;
    CallbackRegistry<SubscribeDataCallback, ValueReaderInfo> m_callbacks;
};

// The process-wide driver of value readers, keyed by the address-and-port text of a controller's
// DDS side. Created on first use and never destroyed.
class ClientSubDriver {
public:
    static ClientSubDriver* GetInstance();

    // Object-list form: samples arrive raw and are described by the XML text of `objectList`.
    ResultCode CreateReader(const std::string& stationKey, const SubscriptionRefData& subscription,
                            const std::vector<std::string>& objectList, SubscribeDataCallback callback,
                            const std::uint32_t* modelVersion, std::atomic<std::int64_t>* lastSampleTime,
                            std::atomic<bool>* sampleIdle);
    // Member-list form: samples are decoded through a dynamic type with one member per entry.
    ResultCode CreateReader(const std::string& stationKey, const SubscriptionRefData& subscription,
                            const std::vector<DynMemberInfo>& members, SubscribeDataCallback callback,
                            const std::vector<std::uint32_t>& indexes, const std::uint32_t* modelVersion,
                            std::atomic<std::int64_t>* lastSampleTime, std::atomic<bool>* sampleIdle);
    // Removes a callback name; a station left without topics goes with its participant.
    ResultCode DeleteReader(const std::string& stationKey, const std::string& callbackName);

    ClientSubStation* FindStation(const std::string& stationKey);
    // The first topic, in station-key order, registered for the callback name; empty when none.
    std::string FindTopicOfCallback(const std::string& callbackName);

    // Chooses how participants are made; NorthCLIParticipantFactory until changed.
    void SetParticipantFactory(ParticipantFactory factory);

private:
    ClientSubDriver();

    ResultCode Register(const std::string& stationKey, const SubscriptionRefData& subscription,
                        SubscribeDataCallback callback, ValueReaderInfo info);

    std::mutex m_mutex;
    std::map<std::string, std::unique_ptr<ClientSubStation>> m_stations;
    ParticipantFactory m_participantFactory;
};

}  // namespace Varnix::PF::Service
