/*
 * Finds or makes the state station of a station key and passes reader requests on to it. A
 * participant has to be registered for the key before its first CreateReader, which builds the
 * station over it. Work on a key runs under the mutex that MutexOf gives for it;
 * m_participantsMutex is taken inside that one, briefly, for the map of participants. A station
 * whose participant is replaced is retired, yet its callbacks can still be deleted. A station left
 * without an agent is removed, and the current one takes the registration along.
 */
#include "ddsagent/CLISubStateDriver.h"

#include "common/LogStatement.h"
#include "common/ProcessObject.h"

namespace Varnix::PF::Service {
namespace {

#define ZV_DRIVER_CODE(errorClass, error, line) \
    ZV_RESULT_CODE_AT(errorClass, SER, error, SER_CLISubStateDriver_CPP, line)

Utility::ProcessObject<CLISubStateDriver> CLISubStateDriverHolder([](CLISubStateDriver& driver) {
    return driver.Idle();
});

}  // namespace

CLISubStateDriver* CLISubStateDriver::GetInstance() {
    // The process-wide driver, made by the first caller.
    static CLISubStateDriver* const CLISubStateDriverInstance = CLISubStateDriverHolder.Keep(new CLISubStateDriver());
    return CLISubStateDriverInstance;
}

bool CLISubStateDriver::Idle() {
    std::lock_guard lock(m_participantsMutex);
    return m_participants.empty() && m_stations.Empty();
}

ResultCode CLISubStateDriver::RegisterParticipant(const std::string& stationKey,
                                                  std::shared_ptr<DDSAgent::INorthCLIParticipant> participant) {
    const DriverMutex::Hold hold(m_stations.MutexOf(stationKey));
    if (!participant) {
        return ZV_DRIVER_CODE(ERR, RegisterParticipantError, 99);
    }
    if (const CLISubStateStation* station = m_stations.Current(stationKey);
        station != nullptr && station->GetParticipant() != participant) {
        // The station's readers belong to the former participant, so it gives way and the next
        // CreateReader builds one over the new participant. Registering the same participant again
        // leaves the station as it is.
        m_stations.Retire(stationKey);
    }
    std::lock_guard lock(m_participantsMutex);
    m_participants[stationKey] = std::move(participant);
    return ZV_DRIVER_CODE(SUCCESS, OK, 96);
}

ResultCode CLISubStateDriver::CreateReader(const std::string& stationKey, const std::uint32_t* port, std::string topic,
                                           std::string callbackName, SubStateCallback callback, bool* created) {
    const DriverMutex::Hold hold(m_stations.MutexOf(stationKey));
    if (CLISubStateStation* station = m_stations.Current(stationKey)) {
        return station->CreateReader(topic, callbackName, std::move(callback), created);
    }
    // The port is read just for this message, when no current station exists, and must not be null
    // then. The host is the key up to its last colon: host:5000 gives host, and a key without a
    // colon is printed whole.
    ZV_LOG(Debug, "Varnix::PF::Service::CLISubStateDriver::CreateReader", "",
           "Create SubStateStation, connect to " + stationKey.substr(0, stationKey.rfind(':')) +
               " Port: " + std::to_string(*port));
    std::shared_ptr<DDSAgent::INorthCLIParticipant> participant;
    {
        std::lock_guard lock(m_participantsMutex);
        const auto registered = m_participants.find(stationKey);
        if (registered == m_participants.end()) {
            return ZV_DRIVER_CODE(ERR, RegisterParticipantError, 49);
        }
        participant = registered->second;
    }
    if (!participant || participant->GetParticipant() == nullptr) {
        return ZV_DRIVER_CODE(ERR, CreateParticipantError, 54);
    }
    auto station = std::make_unique<CLISubStateStation>(participant);
    const ResultCode code = station->CreateReader(topic, callbackName, std::move(callback), created);
    if (code < 0) {
        // The half-made station goes before the registration. The key then needs
        // RegisterParticipant again before another CreateReader can succeed.
        station.reset();
        std::lock_guard lock(m_participantsMutex);
        m_participants.erase(stationKey);
        return code;
    }
    m_stations.Add(stationKey, std::move(station));
    return code;
}

void CLISubStateDriver::DropParticipant(const std::string& stationKey,
                                        const std::shared_ptr<DDSAgent::INorthCLIParticipant>& participant) {
    const DriverMutex::Hold hold(m_stations.MutexOf(stationKey));
    if (const CLISubStateStation* station = m_stations.Current(stationKey);
        station != nullptr && station->GetParticipant() == participant) {
        m_stations.Retire(stationKey);
    }
    std::shared_ptr<DDSAgent::INorthCLIParticipant> registered;  // let go of after the stations, outside the lock
    {
        std::lock_guard lock(m_participantsMutex);
        // Erased only if it is still the same participant; one registered later under this key
        // stays.
        if (const auto found = m_participants.find(stationKey);
            found != m_participants.end() && found->second == participant) {
            registered = std::move(found->second);
            m_participants.erase(found);
        }
    }
    // The stations taken are not kept, so they are destroyed at the end of this statement, while
    // the participant is still referenced.
    m_stations.TakeRetired(stationKey,
                           [&](CLISubStateStation& station) { return station.GetParticipant() == participant; });
}

ResultCode CLISubStateDriver::DeleteReader(const std::string& stationKey, const std::string& callbackName) {
    const DriverMutex::Hold hold(m_stations.MutexOf(stationKey));
    return DeleteReaderHeld(stationKey, callbackName);
}

bool CLISubStateDriver::DeleteReaderBy(const std::string& stationKey, const std::string& callbackName,
                                       std::chrono::steady_clock::time_point deadline) {
    // The key and name are captured by value, so the work does not lean on the caller's strings
    // should it run after this call has returned. Its result code is dropped.
    return m_stations.MutexOf(stationKey).RunBy(deadline, [this, stationKey, callbackName] {
        DeleteReaderHeld(stationKey, callbackName);
    });
}

ResultCode CLISubStateDriver::DeleteReaderHeld(const std::string& stationKey, const std::string& callbackName) {
    CLISubStateStation* station =
        m_stations.Find(stationKey, [&](const CLISubStateStation& each) { return each.HasCallback(callbackName); });
    if (station == nullptr) {
        station = m_stations.Current(stationKey);
    }
    if (station == nullptr) {
        ZV_LOG(Error, "Varnix::PF::Service::CLISubStateDriver::DeleteReader", "",
               "SubStateStation connect to " + stationKey + " not found!");
        return ZV_DRIVER_CODE(ERR, StationNotFound, 80);
    }
    // Settled before the station can be removed. Only the current station takes the registration
    // with it; a retired one must leave it, as it may belong to a newer participant.
    const bool current = station == m_stations.Current(stationKey);
    const ResultCode code = station->DeleteReader(callbackName);
    if (station->HasNoAgent()) {
        std::shared_ptr<DDSAgent::INorthCLIParticipant> registered;  // let go of after the station, outside the lock
        if (current) {
            std::lock_guard lock(m_participantsMutex);
            if (const auto found = m_participants.find(stationKey); found != m_participants.end()) {
                registered = std::move(found->second);
                m_participants.erase(found);
            }
        }
        m_stations.Remove(stationKey, station);
    }
    return code;
}

}  // namespace Varnix::PF::Service
