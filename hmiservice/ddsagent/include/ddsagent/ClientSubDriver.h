#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "common/ResultCode.h"
#include "ddsagent/ClientSubStation.h"
#include "ddsagent/DriverMutex.h"
#include "ddsagent/DriverStations.h"
#include "ddsagent/INorthCLIParticipant.h"
#include "ddsagent/SubscriptionTypes.h"

namespace Varnix::PF::Service {

// The process-wide driver of value readers: stations per controller subscription endpoint (the station key,
// "ip:port"), each made with the first subscription that finds none and deleted with its last. The subscribe and
// unsubscribe steps of one station key go one at a time, of all sessions, under the key's DriverMutex (a DisConnect
// waits for it only until its deadline); those of different keys never wait for each other (DriverStations). The
// look-ups of the engine's threads take only short locks of the maps, never a DriverMutex. Created on first use, and
// freed only as the library unloads, where it holds no station (common/ProcessObject.h).
class ClientSubDriver {
public:
    static ClientSubDriver* GetInstance();
    // Deletes every station.
    virtual ~ClientSubDriver();
    // Whether it holds no station.
    bool Idle();

    // Object-list form: samples arrive raw and are described by the XML text of `objectList`.
    virtual ResultCode CreateReader(const std::string& stationKey, const SubscriptionRefData& subscription,
                                    const std::vector<std::string>& objectList, SubscribeDataCallback callback,
                                    const std::uint32_t* modelVersion, SampleStampsPtr stamps);
    // Member-list form: samples are decoded through a dynamic type with one member per entry.
    virtual ResultCode CreateReader(const std::string& stationKey, const SubscriptionRefData& subscription,
                                    const DDSAgent::DynMemberList& members, SubscribeDataCallback callback,
                                    const std::vector<std::uint32_t>& indexes, const std::uint32_t* modelVersion,
                                    SampleStampsPtr stamps);
    // Moves the subscription's callback name to the subscription's topic at the key's current station
    // (ClientSubStation::UpdateReader). SER:StationNotFound, with an ERROR line, when there is no station for the key.
    virtual ResultCode UpdateReader(const std::string& stationKey, const SubscriptionRefData& subscription,
                                    const std::vector<std::string>& objectList, SubscribeDataCallback callback,
                                    const std::uint32_t* modelVersion, SampleStampsPtr stamps);
    virtual ResultCode UpdateReader(const std::string& stationKey, const SubscriptionRefData& subscription,
                                    const DDSAgent::DynMemberList& members, SubscribeDataCallback callback,
                                    const std::vector<std::uint32_t>& indexes, const std::uint32_t* modelVersion,
                                    SampleStampsPtr stamps);
    // Removes a callback name from the station of the key that holds it; a station left without topics goes, and its
    // participant with it unless the state readers of the key still hold it.
    virtual ResultCode DeleteReader(const std::string& stationKey, const std::string& callbackName);
    // DeleteReader for a thread that keeps a deadline: false when another step held the key's stations until
    // `deadline`, and the deletion is left to that step, which runs it as it lets them go (DriverMutex).
    bool DeleteReaderBy(const std::string& stationKey, const std::string& callbackName,
                        std::chrono::steady_clock::time_point deadline);
    // The controller's DDS side of the key that holds one of `callbackNames` was found silent by a session of it: the
    // subscriptions of the key that come later make a new station (a new participant). The retired one goes with its
    // last subscription, or, with what its sessions still hold there and the state readers on its participant, as soon
    // as a new one is made: of two participants of the process that reach one controller, Fast DDS 2.9 hands samples
    // to one only, and to the one made later not even once the other has gone. Waits for no step of the key: one under
    // way runs this as it ends.
    void RetireStation(const std::string& stationKey, std::vector<std::string> callbackNames);

    // Whether a station of any key holds the callback name. Waits for no step.
    bool HoldsCallback(const std::string& callbackName);
    // The topic registered for the callback name at a station of the key; empty when none.
    virtual std::string FindTopicOfCallback(const std::string& stationKey, const std::string& callbackName);
    // The key's current station; null when there is none. The station may go as soon as the key's lock is let go:
    // a caller that goes on with what it holds takes FindParticipant.
    virtual ClientSubStation* FindStation(const std::string& stationKey);
    // The participant of the key's current station, kept alive for the caller; null when there is none.
    std::shared_ptr<DDSAgent::INorthCLIParticipant> FindParticipant(const std::string& stationKey);
    // The callback proxy of the topic's reader at a station of the key, kept alive for the caller; null when there is
    // none. For the engine's threads: it waits for no subscribe or unsubscribe step.
    std::shared_ptr<DDSAgent::NorthCLICBProxy> FindProxy(const std::string& stationKey, const std::string& topic);

    // Chooses how participants are made; NorthCLIParticipantFactory until changed.
    void SetParticipantFactory(ParticipantFactory factory);

private:
    ClientSubDriver();

    // Makes the subscription's reader at the key's current station, made first when there is none.
    template <class MakeReader>
    ResultCode Create(const std::string& stationKey, const std::string& callbackName, ResultCode created,
                      const MakeReader& makeReader);
    template <class MakeReader>
    ResultCode CreateHeld(const std::string& stationKey, ResultCode created, const MakeReader& makeReader);
    template <class MoveReader>
    ResultCode Update(const std::string& stationKey, ResultCode notFound, const MoveReader& moveReader);
    ResultCode DeleteReaderHeld(const std::string& stationKey, const std::string& callbackName);
    // Deletes the key's retired stations, with the state readers on their participants; under the key's DriverMutex.
    void DropRetired(const std::string& stationKey);
    // The key's station that holds the callback name, else the current one; under the key's DriverMutex.
    ClientSubStation* StationOf(const std::string& stationKey, const std::string& callbackName);

    DriverStations<ClientSubStation> m_stations;
    // The callback names the stations hold, for look-ups that wait for no step.
    std::mutex m_namesMutex;
    std::set<std::string> m_names;
    std::mutex m_factoryMutex;
    ParticipantFactory m_participantFactory;
};

}  // namespace Varnix::PF::Service
