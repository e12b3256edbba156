#pragma once

#include <map>
#include <memory>
#include <string>

#include "common/ResultCode.h"
#include "ddsagent/CLISubStateAgent.h"
#include "ddsagent/INorthCLIParticipant.h"

namespace Varnix::PF::Service {

// The state readers of one controller: one agent per state topic and the topic of every callback name. Holds
// its participant, shared with the value station that made it.
class CLISubStateStation {
public:
    explicit CLISubStateStation(std::shared_ptr<DDSAgent::INorthCLIParticipant> participant);
    ~CLISubStateStation();
    CLISubStateStation(const CLISubStateStation&) = delete;
    CLISubStateStation& operator=(const CLISubStateStation&) = delete;

    ResultCode CreateReader(const std::string& topic, const std::string& callbackName, SubStateCallback callback,
                            bool* created);
    ResultCode DeleteReader(const std::string& callbackName);
    bool HasNoAgent() const { return m_agents.empty(); }
    bool HasCallback(const std::string& callbackName) const { return m_topicOfCallback.count(callbackName) != 0; }
    const std::shared_ptr<DDSAgent::INorthCLIParticipant>& GetParticipant() const { return m_participant; }

private:
    std::shared_ptr<DDSAgent::INorthCLIParticipant> m_participant;
    std::map<std::string, std::string> m_topicOfCallback;
    std::map<std::string, std::unique_ptr<CLISubStateAgent>> m_agents;
};

}  // namespace Varnix::PF::Service
