#include "ddsagent/ClientSubDriver.h"

#include "common/LogStatement.h"
#include "ddsagent/NorthCLIParticipant.h"

namespace Varnix::PF::Service {
namespace {

#define ZV_FN_CREATE "Varnix::PF::Service::ClientSubDriver::CreateReader"
#define ZV_FN_DELETE "Varnix::PF::Service::ClientSubDriver::DeleteReader"

}  // namespace

ClientSubDriver::ClientSubDriver() : m_participantFactory(DDSAgent::NorthCLIParticipantFactory()) {}

ClientSubDriver* ClientSubDriver::GetInstance() {
    // The process-wide driver, made by the first caller and never deleted.
    static ClientSubDriver* const ClientSubDriverInstance = new ClientSubDriver();
    return ClientSubDriverInstance;
}

void ClientSubDriver::SetParticipantFactory(ParticipantFactory factory) {
    const DriverMutex::Hold hold(m_mutex);
    m_participantFactory = std::move(factory);
}

template <class MakeReader>
ResultCode ClientSubDriver::Create(const std::string& stationKey, ResultCode created, const MakeReader& makeReader) {
    const DriverMutex::Hold hold(m_mutex);
    if (const auto station = m_stations.find(stationKey); station != m_stations.end()) {
        return makeReader(*station->second);
    }
    ZV_LOG(Info, ZV_FN_CREATE, "Create subscribe station, connect to ", stationKey);
    std::shared_ptr<DDSAgent::INorthCLIParticipant> participant;
    if (m_participantFactory) {
        participant = m_participantFactory(stationKey);
    }
    if (!participant) {
        return ZV_RESULT_CODE(ERR, SER, CreateParticipantError, SER_ClientSubDriver_CPP);
    }
    const ResultCode init = participant->Initial(stationKey);
    if (init < 0) {
        return init;
    }
    auto station = std::make_unique<ClientSubStation>(std::move(participant));
    const ResultCode code = makeReader(*station);
    if (code < 0) {
        return code;
    }
    std::lock_guard lookups(m_lookupMutex);
    m_stations.emplace(stationKey, std::move(station));
    return created;
}

ResultCode ClientSubDriver::CreateReader(const std::string& stationKey, const SubscriptionRefData& subscription,
                                         const std::vector<std::string>& objectList, SubscribeDataCallback callback,
                                         const std::uint32_t* modelVersion, SampleStampsPtr stamps) {
    return Create(
        stationKey, ZV_RESULT_CODE_AT(SUCCESS, SER, OK, SER_ClientSubDriver_CPP, 103), [&](ClientSubStation& station) {
            return station.CreateReader(subscription, std::move(callback), objectList, modelVersion, std::move(stamps));
        });
}

ResultCode ClientSubDriver::CreateReader(const std::string& stationKey, const SubscriptionRefData& subscription,
                                         const DDSAgent::DynMemberList& members, SubscribeDataCallback callback,
                                         const std::vector<std::uint32_t>& indexes, const std::uint32_t* modelVersion,
                                         SampleStampsPtr stamps) {
    return Create(stationKey, ZV_RESULT_CODE_AT(SUCCESS, SER, OK, SER_ClientSubDriver_CPP, 69),
                  [&](ClientSubStation& station) {
                      return station.CreateReader(subscription, members, std::move(callback), indexes, modelVersion,
                                                  std::move(stamps));
                  });
}

ClientSubDriver::~ClientSubDriver() {
    const DriverMutex::Hold hold(m_mutex);
    std::map<std::string, std::unique_ptr<ClientSubStation>> stations;  // destroyed without the look-up lock
    {
        std::lock_guard lookups(m_lookupMutex);
        stations.swap(m_stations);
    }
    for (auto& [key, station] : stations) {
        station.reset();
    }
}

namespace {

#define ZV_FN_UPDATE "Varnix::PF::Service::ClientSubDriver::UpdateReader"
// What UpdateReader answers for a station key without a station, in the object-list and the member-list form.
constexpr ResultCode kUpdateObjectsStationNotFound =
    ZV_RESULT_CODE_AT(ERR, SER, StationNotFound, SER_ClientSubDriver_CPP, 160);
constexpr ResultCode kUpdateMembersStationNotFound =
    ZV_RESULT_CODE_AT(ERR, SER, StationNotFound, SER_ClientSubDriver_CPP, 142);

}  // namespace

template <class MoveReader>
ResultCode ClientSubDriver::Update(const std::string& stationKey, ResultCode notFound, const MoveReader& moveReader) {
    const DriverMutex::Hold hold(m_mutex);
    const auto station = m_stations.find(stationKey);
    if (station == m_stations.end()) {
        ZV_LOG(Error, ZV_FN_UPDATE, "Subscribe station connect to ", stationKey + " not found!");
        return notFound;
    }
    return moveReader(*station->second);
}

ResultCode ClientSubDriver::UpdateReader(const std::string& stationKey, const SubscriptionRefData& subscription,
                                         const std::vector<std::string>& objectList, SubscribeDataCallback callback,
                                         const std::uint32_t* modelVersion, SampleStampsPtr stamps) {
    return Update(stationKey, kUpdateObjectsStationNotFound, [&](ClientSubStation& station) {
        return station.UpdateReader(subscription, std::move(callback), objectList, modelVersion, std::move(stamps));
    });
}

ResultCode ClientSubDriver::UpdateReader(const std::string& stationKey, const SubscriptionRefData& subscription,
                                         const DDSAgent::DynMemberList& members, SubscribeDataCallback callback,
                                         const std::vector<std::uint32_t>& indexes, const std::uint32_t* modelVersion,
                                         SampleStampsPtr stamps) {
    return Update(stationKey, kUpdateMembersStationNotFound, [&](ClientSubStation& station) {
        return station.UpdateReader(subscription, members, std::move(callback), indexes, modelVersion,
                                    std::move(stamps));
    });
}

ResultCode ClientSubDriver::DeleteReader(const std::string& stationKey, const std::string& callbackName) {
    const DriverMutex::Hold hold(m_mutex);
    return DeleteReaderHeld(stationKey, callbackName);
}

bool ClientSubDriver::DeleteReaderBy(const std::string& stationKey, const std::string& callbackName,
                                     std::chrono::steady_clock::time_point deadline) {
    return m_mutex.RunBy(deadline, [this, stationKey, callbackName] { DeleteReaderHeld(stationKey, callbackName); });
}

ResultCode ClientSubDriver::DeleteReaderHeld(const std::string& stationKey, const std::string& callbackName) {
    const auto station = m_stations.find(stationKey);
    if (station == m_stations.end()) {
        ZV_LOG(Error, ZV_FN_DELETE, "Subscribe station connect to ", stationKey + " not found!");
        return ZV_RESULT_CODE_AT(ERR, SER, StationNotFound, SER_ClientSubDriver_CPP, 115);
    }
    const ResultCode code = station->second->DeleteReader(callbackName);
    if (station->second->HasNoAgent()) {
        ZV_LOG(Warn, ZV_FN_DELETE, "Station connect to ", stationKey + " has not topic, delete station!");
        std::unique_ptr<ClientSubStation> unused;  // destroyed once the look-up lock is let go
        std::lock_guard lookups(m_lookupMutex);
        unused = std::move(station->second);
        m_stations.erase(station);
    }
    return code;
}

ClientSubStation* ClientSubDriver::FindStation(const std::string& stationKey) {
    const DriverMutex::Hold hold(m_mutex);
    const auto station = m_stations.find(stationKey);
    return station == m_stations.end() ? nullptr : station->second.get();
}

std::shared_ptr<DDSAgent::NorthCLICBProxy> ClientSubDriver::FindProxy(const std::string& stationKey,
                                                                      const std::string& topic) {
    std::lock_guard lookups(m_lookupMutex);
    const auto station = m_stations.find(stationKey);
    return station == m_stations.end() ? nullptr : station->second->FindProxy(topic);
}

std::string ClientSubDriver::FindTopicOfCallback(const std::string& callbackName) {
    const DriverMutex::Hold hold(m_mutex);
    for (const auto& [key, station] : m_stations) {
        std::string topic = station->GetTopicOfCallback(callbackName);
        if (!topic.empty()) {
            return topic;
        }
    }
    return {};
}

}  // namespace Varnix::PF::Service
