#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "common/ResultCode.h"
#include "ddsagent/ClientSubStation.h"
#include "ddsagent/DriverMutex.h"
#include "ddsagent/INorthCLIParticipant.h"
#include "ddsagent/SubscriptionTypes.h"

namespace Varnix::PF::Service {

// The process-wide driver of value readers: one station per controller subscription endpoint (the station
// key, "ip:port"), made with the endpoint's first subscription and deleted with its last. One mutex serializes
// every subscribe and unsubscribe step of all sessions (DriverMutex: a DisConnect waits for it only until its
// deadline); the look-ups of the engine's threads take only short locks of the maps, never that one. Created on first
// use and never destroyed.
class ClientSubDriver {
public:
    static ClientSubDriver* GetInstance();
    // Deletes every station; the instance itself is never destroyed.
    virtual ~ClientSubDriver();

    // Object-list form: samples arrive raw and are described by the XML text of `objectList`.
    virtual ResultCode CreateReader(const std::string& stationKey, const SubscriptionRefData& subscription,
                                    const std::vector<std::string>& objectList, SubscribeDataCallback callback,
                                    const std::uint32_t* modelVersion, SampleStampsPtr stamps);
    // Member-list form: samples are decoded through a dynamic type with one member per entry.
    virtual ResultCode CreateReader(const std::string& stationKey, const SubscriptionRefData& subscription,
                                    const DDSAgent::DynMemberList& members, SubscribeDataCallback callback,
                                    const std::vector<std::uint32_t>& indexes, const std::uint32_t* modelVersion,
                                    SampleStampsPtr stamps);
    // Moves the subscription's callback name to the subscription's topic at the station (ClientSubStation::
    // UpdateReader). SER:StationNotFound, with an ERROR line, when there is no station for the key.
    virtual ResultCode UpdateReader(const std::string& stationKey, const SubscriptionRefData& subscription,
                                    const std::vector<std::string>& objectList, SubscribeDataCallback callback,
                                    const std::uint32_t* modelVersion, SampleStampsPtr stamps);
    virtual ResultCode UpdateReader(const std::string& stationKey, const SubscriptionRefData& subscription,
                                    const DDSAgent::DynMemberList& members, SubscribeDataCallback callback,
                                    const std::vector<std::uint32_t>& indexes, const std::uint32_t* modelVersion,
                                    SampleStampsPtr stamps);
    // Removes a callback name; a station left without topics goes, and its participant with it unless the state
    // readers of the address still hold it.
    virtual ResultCode DeleteReader(const std::string& stationKey, const std::string& callbackName);
    // DeleteReader for a thread that keeps a deadline: false when another step held the driver until `deadline`, and
    // the deletion is left to that step, which runs it as it lets the driver go (DriverMutex).
    bool DeleteReaderBy(const std::string& stationKey, const std::string& callbackName,
                        std::chrono::steady_clock::time_point deadline);

    // The first topic, in station-key order, registered for the callback name; empty when none.
    virtual std::string FindTopicOfCallback(const std::string& callbackName);
    virtual ClientSubStation* FindStation(const std::string& stationKey);
    // The callback proxy of the topic's reader at the station, kept alive for the caller; null when there is none.
    // For the engine's threads: it waits for no subscribe or unsubscribe step.
    std::shared_ptr<DDSAgent::NorthCLICBProxy> FindProxy(const std::string& stationKey, const std::string& topic);

    // Chooses how participants are made; NorthCLIParticipantFactory until changed.
    void SetParticipantFactory(ParticipantFactory factory);

private:
    ClientSubDriver();

    template <class MakeReader>
    ResultCode Create(const std::string& stationKey, ResultCode created, const MakeReader& makeReader);
    template <class MoveReader>
    ResultCode Update(const std::string& stationKey, ResultCode notFound, const MoveReader& moveReader);
    ResultCode DeleteReaderHeld(const std::string& stationKey, const std::string& callbackName);

    DriverMutex m_mutex;
    // Held, within m_mutex, only while the station map changes, and by FindProxy.
    std::mutex m_lookupMutex;
    std::map<std::string, std::unique_ptr<ClientSubStation>> m_stations;
    ParticipantFactory m_participantFactory;
};

}  // namespace Varnix::PF::Service
