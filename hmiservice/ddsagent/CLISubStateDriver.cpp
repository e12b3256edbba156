#include "ddsagent/CLISubStateDriver.h"

#include "common/LogStatement.h"

namespace Varnix::PF::Service {

CLISubStateStation::CLISubStateStation(void* participant, std::uint32_t port)
    : m_participant(participant), m_port(port) {}

CLISubStateDriver* CLISubStateDriver::GetInstance() {
    static CLISubStateDriver* const instance = new CLISubStateDriver();
    return instance;
}

ResultCode CLISubStateDriver::RegisterParticipant(const std::string& ip, void* participant) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (participant == nullptr) {
        return ZV_RESULT_CODE(ERR, SER, RegisterParticipantError, SER_CLISubStateDriver_CPP);
    }
    m_participants.emplace(ip, participant);
    return ZV_RESULT_CODE(SUCCESS, SER, OK, SER_CLISubStateDriver_CPP);
}

ResultCode CLISubStateDriver::CreateReader(const std::string& ip, const std::uint32_t* port, std::string topic,
                                           std::string callbackName, SubStateCallback callback, bool* created) {
    std::lock_guard<std::mutex> lock(m_mutex);
    auto station = m_stations.find(ip);
    const bool newStation = station == m_stations.end();
    if (newStation) {
        ZV_LOG(Debug, "Varnix::PF::Service::CLISubStateDriver::CreateReader", "",
               "Create SubStateStation, connect to " + ip + " Port: " + std::to_string(*port));
        const auto participant = m_participants.find(ip);
        if (participant == m_participants.end()) {
            return ZV_RESULT_CODE(ERR, SER, RegisterParticipantError, SER_CLISubStateDriver_CPP);
        }
        if (participant->second == nullptr) {
            return ZV_RESULT_CODE(ERR, SER, CreateParticipantError, SER_CLISubStateDriver_CPP);
        }
        station = m_stations.emplace(ip, std::make_unique<CLISubStateStation>(participant->second, *port)).first;
    }
    if (!station->second->Callbacks().Add(topic, callbackName, std::move(callback), *port)) {
        if (newStation) {
            m_stations.erase(station);
        }
        return ZV_RESULT_CODE(ERR, SER, SubscribeDuplicate, SER_CLISubStateStation_CPP);
    }
    if (created != nullptr) {
        *created = true;
    }
    return ZV_RESULT_CODE(SUCCESS, SER, OK, SER_CLISubStateDriver_CPP);
}

ResultCode CLISubStateDriver::DeleteReader(const std::string& ip, const std::string& callbackName) {
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto station = m_stations.find(ip);
    if (station == m_stations.end()) {
        ZV_LOG(Error, "Varnix::PF::Service::CLISubStateDriver::DeleteReader", "",
               "SubStateStation connect to " + ip + " not found!");
        return ZV_RESULT_CODE(ERR, SER, StationNotFound, SER_CLISubStateDriver_CPP);
    }
    const ResultCode code = station->second->Callbacks().Remove(callbackName)
                                ? ZV_RESULT_CODE(SUCCESS, SER, OK, SER_CLISubStateStation_CPP)
                                : ZV_RESULT_CODE(ERR, SER, CallBackNotFound, SER_CLISubStateStation_CPP);
    if (station->second->Callbacks().Empty()) {
        m_stations.erase(station);
    }
    return code;
}

}  // namespace Varnix::PF::Service
