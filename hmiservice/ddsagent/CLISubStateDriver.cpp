#include "ddsagent/CLISubStateDriver.h"

#include "common/LogStatement.h"

namespace Varnix::PF::Service {
namespace {

#define ZV_DRIVER_CODE(errorClass, error, line) \
    ZV_RESULT_CODE_AT(errorClass, SER, error, SER_CLISubStateDriver_CPP, line)

}  // namespace

CLISubStateDriver* CLISubStateDriver::GetInstance() {
    // The process-wide driver, made by the first caller and never deleted.
    static CLISubStateDriver* const CLISubStateDriverInstance = new CLISubStateDriver();
    return CLISubStateDriverInstance;
}

ResultCode CLISubStateDriver::RegisterParticipant(const std::string& ip,
                                                  std::shared_ptr<DDSAgent::INorthCLIParticipant> participant) {
    const DriverMutex::Hold hold(m_mutex);
    if (!participant) {
        return ZV_DRIVER_CODE(ERR, RegisterParticipantError, 99);
    }
    m_participants.emplace(ip, std::move(participant));
    return ZV_DRIVER_CODE(SUCCESS, OK, 96);
}

ResultCode CLISubStateDriver::CreateReader(const std::string& ip, const std::uint32_t* port, std::string topic,
                                           std::string callbackName, SubStateCallback callback, bool* created) {
    const DriverMutex::Hold hold(m_mutex);
    if (const auto station = m_stations.find(ip); station != m_stations.end()) {
        return station->second->CreateReader(topic, callbackName, std::move(callback), created);
    }
    ZV_LOG(Debug, "Varnix::PF::Service::CLISubStateDriver::CreateReader", "",
           "Create SubStateStation, connect to " + ip + " Port: " + std::to_string(*port));
    const auto participant = m_participants.find(ip);
    if (participant == m_participants.end()) {
        return ZV_DRIVER_CODE(ERR, RegisterParticipantError, 49);
    }
    if (!participant->second || participant->second->GetParticipant() == nullptr) {
        return ZV_DRIVER_CODE(ERR, CreateParticipantError, 54);
    }
    auto station = std::make_unique<CLISubStateStation>(participant->second);
    const ResultCode code = station->CreateReader(topic, callbackName, std::move(callback), created);
    if (code < 0) {
        station.reset();
        m_participants.erase(participant);
        return code;
    }
    m_stations.emplace(ip, std::move(station));
    return code;
}

ResultCode CLISubStateDriver::DeleteReader(const std::string& ip, const std::string& callbackName) {
    const DriverMutex::Hold hold(m_mutex);
    return DeleteReaderHeld(ip, callbackName);
}

bool CLISubStateDriver::DeleteReaderBy(const std::string& ip, const std::string& callbackName,
                                       std::chrono::steady_clock::time_point deadline) {
    return m_mutex.RunBy(deadline, [this, ip, callbackName] { DeleteReaderHeld(ip, callbackName); });
}

ResultCode CLISubStateDriver::DeleteReaderHeld(const std::string& ip, const std::string& callbackName) {
    const auto station = m_stations.find(ip);
    if (station == m_stations.end()) {
        ZV_LOG(Error, "Varnix::PF::Service::CLISubStateDriver::DeleteReader", "",
               "SubStateStation connect to " + ip + " not found!");
        return ZV_DRIVER_CODE(ERR, StationNotFound, 80);
    }
    const ResultCode code = station->second->DeleteReader(callbackName);
    if (station->second->HasNoAgent()) {
        m_stations.erase(station);
        m_participants.erase(ip);
    }
    return code;
}

}  // namespace Varnix::PF::Service
