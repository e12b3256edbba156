#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "common/ResultCode.h"
#include "ddsagent/CLISubStateStation.h"
#include "ddsagent/DriverMutex.h"
#include "ddsagent/INorthCLIParticipant.h"
#include "ddsagent/SubscriptionTypes.h"

namespace Varnix::PF::Service {

// The process-wide driver of subscription-state readers, keyed by controller address, over the participant of
// the address's value station. It shares that participant, so the state readers can outlive the value readers
// that made it. Created on first use and never destroyed.
class CLISubStateDriver {
public:
    static CLISubStateDriver* GetInstance();

    // Registers the participant of an address; an address keeps its first participant until its station goes.
    ResultCode RegisterParticipant(const std::string& ip, std::shared_ptr<DDSAgent::INorthCLIParticipant> participant);
    // `port` only names the station in the log; `created` is set to false when this call made the topic's
    // reader.
    ResultCode CreateReader(const std::string& ip, const std::uint32_t* port, std::string topic,
                            std::string callbackName, SubStateCallback callback, bool* created);
    ResultCode DeleteReader(const std::string& ip, const std::string& callbackName);
    // DeleteReader for a thread that keeps a deadline: false when another step held the driver until `deadline`, and
    // the deletion is left to that step, which runs it as it lets the driver go (DriverMutex).
    bool DeleteReaderBy(const std::string& ip, const std::string& callbackName,
                        std::chrono::steady_clock::time_point deadline);

private:
    CLISubStateDriver() = default;

    ResultCode DeleteReaderHeld(const std::string& ip, const std::string& callbackName);

    DriverMutex m_mutex;
    std::map<std::string, std::unique_ptr<CLISubStateStation>> m_stations;
    std::map<std::string, std::shared_ptr<DDSAgent::INorthCLIParticipant>> m_participants;
};

}  // namespace Varnix::PF::Service
