#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "common/ResultCode.h"
#include "ddsagent/CallbackRegistry.h"
#include "ddsagent/SubscriptionTypes.h"

namespace Varnix::PF::Service {

// State readers of one controller, made over the participant registered for its address.
class CLISubStateStation {
public:
    CLISubStateStation(void* participant, std::uint32_t port);

    void* GetParticipant() const { return m_participant; }
    std::uint32_t GetPort() const { return m_port; }
    CallbackRegistry<SubStateCallback, std::uint32_t>& Callbacks() { return m_callbacks; }

private:
    void* m_participant;
    std::uint32_t m_port;
    CallbackRegistry<SubStateCallback, std::uint32_t> m_callbacks;
};

// The process-wide driver of subscription-state readers, keyed by controller address. Created on
// first use and never destroyed.
class CLISubStateDriver {
public:
    static CLISubStateDriver* GetInstance();

    // Registers the DDS participant of an address; an address keeps its first participant.
    ResultCode RegisterParticipant(const std::string& ip, void* participant);
    ResultCode CreateReader(const std::string& ip, const std::uint32_t* port, std::string topic,
                            std::string callbackName, SubStateCallback callback, bool* created);
    ResultCode DeleteReader(const std::string& ip, const std::string& callbackName);

private:
    CLISubStateDriver() = default;

    std::mutex m_mutex;
    std::map<std::string, std::unique_ptr<CLISubStateStation>> m_stations;
    std::map<std::string, void*> m_participants;
};

}  // namespace Varnix::PF::Service
