#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "common/ResultCode.h"
#include "ddsagent/CLISubStateStation.h"
#include "ddsagent/DriverStations.h"
#include "ddsagent/INorthCLIParticipant.h"
#include "ddsagent/SubscriptionTypes.h"

namespace Varnix::PF::Service {

// The process-wide driver of subscription-state readers, keyed by station key (a controller's address and DDS port,
// "ip:port", as the value stations are), over the participant of the key's current value station. It shares that
// participant, so the state readers can outlive the value readers that made it. The steps of one key go one at a time
// under its DriverMutex, and never wait for another key's (DriverStations). Created on first use, and freed only as the
// library unloads, where it holds no station and no participant (common/ProcessObject.h).
class CLISubStateDriver {
public:
    static CLISubStateDriver* GetInstance();
    // Whether it holds no station and no participant.
    bool Idle();

    // Registers the participant of the key's current value station. A station over another participant (a DDS side
    // retired since: ClientSubDriver::RetireStation) is retired in its turn: new state readers go to the new one, and
    // the retired station goes with its last reader.
    ResultCode RegisterParticipant(const std::string& stationKey,
                                   std::shared_ptr<DDSAgent::INorthCLIParticipant> participant);
    // `port` only names the station in the log; `created` is set to false when this call made the topic's
    // reader.
    ResultCode CreateReader(const std::string& stationKey, const std::uint32_t* port, std::string topic,
                            std::string callbackName, SubStateCallback callback, bool* created);
    // Removes a callback name from the station of the key that holds it.
    ResultCode DeleteReader(const std::string& stationKey, const std::string& callbackName);
    // Deletes the key's stations over the participant, with their readers, and its registration: its DDS side goes.
    void DropParticipant(const std::string& stationKey,
                         const std::shared_ptr<DDSAgent::INorthCLIParticipant>& participant);
    // DeleteReader for a thread that keeps a deadline: false when another step held the key's stations until
    // `deadline`, and the deletion is left to that step, which runs it as it lets them go (DriverMutex).
    bool DeleteReaderBy(const std::string& stationKey, const std::string& callbackName,
                        std::chrono::steady_clock::time_point deadline);

private:
    CLISubStateDriver() = default;

    ResultCode DeleteReaderHeld(const std::string& stationKey, const std::string& callbackName);

    DriverStations<CLISubStateStation> m_stations;
    std::mutex m_participantsMutex;  // held only while the map below changes or is looked into
    std::map<std::string, std::shared_ptr<DDSAgent::INorthCLIParticipant>> m_participants;
};

}  // namespace Varnix::PF::Service
