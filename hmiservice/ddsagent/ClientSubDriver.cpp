#include "ddsagent/ClientSubDriver.h"

#include "common/LogStatement.h"
#include "ddsagent/NorthCLIParticipant.h"

namespace Varnix::PF::Service {

ClientSubStation::ClientSubStation(std::unique_ptr<INorthCLIParticipant> participant)
    : m_participant(std::move(participant)) {}

ClientSubDriver::ClientSubDriver() : m_participantFactory(DDSAgent::NorthCLIParticipantFactory()) {}

ClientSubDriver* ClientSubDriver::GetInstance() {
    static ClientSubDriver* const instance = new ClientSubDriver();
    return instance;
}

void ClientSubDriver::SetParticipantFactory(ParticipantFactory factory) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_participantFactory = std::move(factory);
}

ResultCode ClientSubDriver::CreateReader(const std::string& stationKey, const SubscriptionRefData& subscription,
                                         const std::vector<std::string>& objectList, SubscribeDataCallback callback,
                                         const std::uint32_t* modelVersion, std::atomic<std::int64_t>* lastSampleTime,
                                         std::atomic<bool>* sampleIdle) {
    ValueReaderInfo info{lastSampleTime, sampleIdle, *modelVersion};
    info.objectList = objectList;
    return Register(stationKey, subscription, std::move(callback), std::move(info));
}

ResultCode ClientSubDriver::CreateReader(const std::string& stationKey, const SubscriptionRefData& subscription,
                                         const std::vector<DynMemberInfo>& members, SubscribeDataCallback callback,
                                         const std::vector<std::uint32_t>& indexes, const std::uint32_t* modelVersion,
                                         std::atomic<std::int64_t>* lastSampleTime, std::atomic<bool>* sampleIdle) {
    ValueReaderInfo info{lastSampleTime, sampleIdle, *modelVersion};
    info.members = members;
    info.indexes = indexes;
    return Register(stationKey, subscription, std::move(callback), std::move(info));
}

ResultCode ClientSubDriver::Register(const std::string& stationKey, const SubscriptionRefData& subscription,
                                     SubscribeDataCallback callback, ValueReaderInfo info) {
    std::lock_guard<std::mutex> lock(m_mutex);
    info.alignInfo = subscription.Config.AlignInfo;
    info.bigEndian = subscription.Config.IsBigEndian;
    auto station = m_stations.find(stationKey);
    const bool newStation = station == m_stations.end();
    if (newStation) {
        ZV_LOG(Info, "Varnix::PF::Service::ClientSubDriver::CreateReader", "",
               "Create subscribe station, connect to " + stationKey);
        std::unique_ptr<INorthCLIParticipant> participant;
        if (m_participantFactory) {
            participant = m_participantFactory(stationKey);
        }
        if (!participant) {
            return ZV_RESULT_CODE(ERR, SER, CreateParticipantError, SER_ClientSubDriver_CPP);
        }
        const ResultCode init = participant->Init();
        if (init < 0) {
            return init;
        }
        station = m_stations.emplace(stationKey, std::make_unique<ClientSubStation>(std::move(participant))).first;
    }
    if (!station->second->Callbacks().Add(subscription.TopicId, subscription.Name, std::move(callback),
                                          std::move(info))) {
        ZV_LOG(Error, "Varnix::PF::Service::ClientSubStation::Register", "",
               "Callback:" + subscription.Name + " already exsist!");
        if (newStation) {
            m_stations.erase(station);
        }
        return ZV_RESULT_CODE(ERR, SER, SubscribeDuplicate, SER_ClientSubStation_CPP);
    }
    return ZV_RESULT_CODE(SUCCESS, SER, OK, SER_ClientSubDriver_CPP);
}

ResultCode ClientSubDriver::DeleteReader(const std::string& stationKey, const std::string& callbackName) {
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto station = m_stations.find(stationKey);
    if (station == m_stations.end()) {
        ZV_LOG(Error, "Varnix::PF::Service::ClientSubDriver::DeleteReader", "",
               "Subscribe station connect to " + stationKey + " not found!");
        return ZV_RESULT_CODE(ERR, SER, StationNotFound, SER_ClientSubDriver_CPP);
    }
    const ResultCode code = station->second->Callbacks().Remove(callbackName)
                                ? ZV_RESULT_CODE(SUCCESS, SER, OK, SER_ClientSubStation_CPP)
                                : ZV_RESULT_CODE(ERR, SER, CallBackNotFound, SER_ClientSubStation_CPP);
    if (station->second->Callbacks().Empty()) {
        ZV_LOG(Warn, "Varnix::PF::Service::ClientSubDriver::DeleteReader", "",
               "Station connect to " + stationKey + " has not topic, delete station!");
        m_stations.erase(station);
    }
    return code;
}

ClientSubStation* ClientSubDriver::FindStation(const std::string& stationKey) {
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto station = m_stations.find(stationKey);
    return station == m_stations.end() ? nullptr : station->second.get();
}

std::string ClientSubDriver::FindTopicOfCallback(const std::string& callbackName) {
    std::lock_guard<std::mutex> lock(m_mutex);
    for (const auto& [key, station] : m_stations) {
        std::string topic = station->Callbacks().TopicOf(callbackName);
        if (!topic.empty()) {
            return topic;
        }
    }
    return {};
}

}  // namespace Varnix::PF::Service
