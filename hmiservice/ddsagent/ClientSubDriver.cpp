/*
 * Directs data subscriptions to the station of their key, making participant and station on the
 * first CreateReader and removing a station that a deletion leaves without an agent. Create,
 * update and delete run under the key's mutex, so requests for one key follow each other. A
 * station found silent is retired: new subscriptions get a fresh station, while DeleteReader still
 * reaches callbacks on the old one. The registered callback names and the participant factory each
 * have a mutex of their own, held only for short accesses.
 */
#include "ddsagent/ClientSubDriver.h"

#include <algorithm>

#include "common/LogStatement.h"
#include "common/ProcessObject.h"
#include "ddsagent/CLISubStateDriver.h"
#include "ddsagent/NorthCLIParticipant.h"

namespace Varnix::PF::Service {
namespace {

#define ZV_FN_CREATE "Varnix::PF::Service::ClientSubDriver::CreateReader"
#define ZV_FN_DELETE "Varnix::PF::Service::ClientSubDriver::DeleteReader"
#define ZV_FN_RETIRE "Varnix::PF::Service::ClientSubDriver::RetireStation"

Utility::ProcessObject<ClientSubDriver> ClientSubDriverHolder([](ClientSubDriver& driver) { return driver.Idle(); });

}  // namespace

ClientSubDriver::ClientSubDriver() : m_participantFactory(DDSAgent::NorthCLIParticipantFactory()) {}

ClientSubDriver* ClientSubDriver::GetInstance() {
    // The process-wide driver, made by the first caller.
    static ClientSubDriver* const ClientSubDriverInstance = ClientSubDriverHolder.Keep(new ClientSubDriver());
    return ClientSubDriverInstance;
}

bool ClientSubDriver::Idle() { return m_stations.Empty(); }

// Applies to stations made from now on; existing ones keep the participant they were built over.
void ClientSubDriver::SetParticipantFactory(ParticipantFactory factory) {
    std::lock_guard lock(m_factoryMutex);
    m_participantFactory = std::move(factory);
}

template <class MakeReader>
ResultCode ClientSubDriver::Create(const std::string& stationKey, const std::string& callbackName, ResultCode created,
                                   const MakeReader& makeReader) {
    // Held from the lookup of the station to the recording of the name, so two first subscriptions
    // for one key cannot both build a station.
    const DriverMutex::Hold hold(m_stations.MutexOf(stationKey));
    const ResultCode code = CreateHeld(stationKey, created, makeReader);
    if (code >= 0) {
        std::lock_guard lock(m_namesMutex);
        m_names.insert(callbackName);
    }
    return code;
}

template <class MakeReader>
ResultCode ClientSubDriver::CreateHeld(const std::string& stationKey, ResultCode created,
                                       const MakeReader& makeReader) {
    // A station in place answers with the code of makeReader itself; created is returned only when
    // a station had to be made.
    if (ClientSubStation* station = m_stations.Current(stationKey)) {
        return makeReader(*station);
    }
    ZV_LOG(Info, ZV_FN_CREATE, "Create subscribe station, connect to ", stationKey);
    // Retired stations of this key go first, so they are gone before the new participant is made.
    DropRetired(stationKey);
    ParticipantFactory factory;
    {
        std::lock_guard lock(m_factoryMutex);
        factory = m_participantFactory;
    }
    std::shared_ptr<DDSAgent::INorthCLIParticipant> participant;
    // An empty factory leaves the participant null and ends in the same error as a factory that
    // returns null.
    if (factory) {
        participant = factory(stationKey);
    }
    if (!participant) {
        // Takes its line from where the statement stands, unlike the codes given a fixed line, so
        // its value shifts when lines are added or removed above.
        return ZV_RESULT_CODE(ERR, SER, CreateParticipantError, SER_ClientSubDriver_CPP);
    }
    const ResultCode init = participant->Initial(stationKey);
    if (init < 0) {
        return init;
    }
    auto station = std::make_unique<ClientSubStation>(std::move(participant));
    const ResultCode code = makeReader(*station);
    // Station and participant are let go of on return and nothing was added, so the next call for
    // this key starts afresh.
    if (code < 0) {
        return code;
    }
    m_stations.Add(stationKey, std::move(station));
    return created;
}

ResultCode ClientSubDriver::CreateReader(const std::string& stationKey, const SubscriptionRefData& subscription,
                                         const std::vector<std::string>& objectList, SubscribeDataCallback callback,
                                         const std::uint32_t* modelVersion, SampleStampsPtr stamps) {
    // The subscription's name serves as the callback name, the one DeleteReader has to be given.
    // The lambda can move callback and stamps out because CreateHeld runs makeReader at most once.
    return Create(stationKey, subscription.Name, ZV_RESULT_CODE_AT(SUCCESS, SER, OK, SER_ClientSubDriver_CPP, 103),
                  [&](ClientSubStation& station) {
                      return station.CreateReader(subscription, std::move(callback), objectList, modelVersion,
                                                  std::move(stamps));
                  });
}

ResultCode ClientSubDriver::CreateReader(const std::string& stationKey, const SubscriptionRefData& subscription,
                                         const DDSAgent::DynMemberList& members, SubscribeDataCallback callback,
                                         const std::vector<std::uint32_t>& indexes, const std::uint32_t* modelVersion,
                                         SampleStampsPtr stamps) {
    return Create(stationKey, subscription.Name, ZV_RESULT_CODE_AT(SUCCESS, SER, OK, SER_ClientSubDriver_CPP, 69),
                  [&](ClientSubStation& station) {
                      return station.CreateReader(subscription, members, std::move(callback), indexes, modelVersion,
                                                  std::move(stamps));
                  });
}

// Clears the stations while the other members still exist, instead of leaving it to the order in
// which members are destroyed.
ClientSubDriver::~ClientSubDriver() { m_stations.RemoveAll(); }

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
    const DriverMutex::Hold hold(m_stations.MutexOf(stationKey));
    // Only the current station is updated, and none is made here. A name that stayed on a retired
    // station is therefore not reached.
    ClientSubStation* station = m_stations.Current(stationKey);
    if (station == nullptr) {
        ZV_LOG(Error, ZV_FN_UPDATE, "Subscribe station connect to ", stationKey + " not found!");
        return notFound;
    }
    return moveReader(*station);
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
    const DriverMutex::Hold hold(m_stations.MutexOf(stationKey));
    return DeleteReaderHeld(stationKey, callbackName);
}

bool ClientSubDriver::DeleteReaderBy(const std::string& stationKey, const std::string& callbackName,
                                     std::chrono::steady_clock::time_point deadline) {
    return m_stations.MutexOf(stationKey).RunBy(deadline, [this, stationKey, callbackName] {
        DeleteReaderHeld(stationKey, callbackName);
    });
}

ClientSubStation* ClientSubDriver::StationOf(const std::string& stationKey, const std::string& callbackName) {
    ClientSubStation* holder = m_stations.Find(
        stationKey, [&](ClientSubStation& station) { return !station.GetTopicOfCallback(callbackName).empty(); });
    // Without a holder the current station is returned, so an unknown name gets that station's own
    // error; StationNotFound is left for a key that has no current station either.
    return holder != nullptr ? holder : m_stations.Current(stationKey);
}

ResultCode ClientSubDriver::DeleteReaderHeld(const std::string& stationKey, const std::string& callbackName) {
    ClientSubStation* station = StationOf(stationKey, callbackName);
    if (station == nullptr) {
        ZV_LOG(Error, ZV_FN_DELETE, "Subscribe station connect to ", stationKey + " not found!");
        return ZV_RESULT_CODE_AT(ERR, SER, StationNotFound, SER_ClientSubDriver_CPP, 115);
    }
    const ResultCode code = station->DeleteReader(callbackName);
    // A failed deletion leaves the recorded name as it was, so HoldsCallback does not change its
    // answer.
    if (code >= 0) {
        std::lock_guard lock(m_namesMutex);
        m_names.erase(callbackName);
    }
    if (station->HasNoAgent()) {
        ZV_LOG(Warn, ZV_FN_DELETE, "Station connect to ", stationKey + " has not topic, delete station!");
        m_stations.Remove(stationKey, station);  // destroyed here, without the maps' lock
    }
    return code;
}

void ClientSubDriver::DropRetired(const std::string& stationKey) {
    for (std::unique_ptr<ClientSubStation>& station :
         m_stations.TakeRetired(stationKey, [](ClientSubStation&) { return true; })) {
        ZV_LOG(Warn, ZV_FN_RETIRE, "Station connect to ", stationKey + " found silent goes before a new one is made");
        {
            std::lock_guard lock(m_namesMutex);
            for (const std::string& name : station->CallbackNames()) {
                m_names.erase(name);
            }
        }
        // The state readers were made over this station's participant, so they go before the
        // station does. This driver's mutex for the key is held while the other driver takes its
        // own, so CLISubStateDriver must not call back into this one for the same key under its
        // mutex.
        CLISubStateDriver::GetInstance()->DropParticipant(stationKey, station->GetParticipant());
        station.reset();
    }
}

void ClientSubDriver::RetireStation(const std::string& stationKey, std::vector<std::string> callbackNames) {
    m_stations.MutexOf(stationKey).RunBy(std::chrono::steady_clock::now(), [this, stationKey, callbackNames] {
        ClientSubStation* current = m_stations.Current(stationKey);
        // The current station may be a newer one than the one found silent, so it is retired only
        // if it holds one of the given names. If A and B were on a station already retired and the
        // current one holds C, it stays; an empty list retires nothing.
        const bool holds =
            current != nullptr && std::any_of(callbackNames.begin(), callbackNames.end(), [&](const std::string& name) {
                return !current->GetTopicOfCallback(name).empty();
            });
        if (holds) {
            ZV_LOG(Warn, ZV_FN_RETIRE, "Station connect to ",
                   stationKey + " found silent, later subscriptions make a new one");
            m_stations.Retire(stationKey);
        }
    });
}

ClientSubStation* ClientSubDriver::FindStation(const std::string& stationKey) {
    const DriverMutex::Hold hold(m_stations.MutexOf(stationKey));
    return m_stations.Current(stationKey);
}

std::shared_ptr<DDSAgent::INorthCLIParticipant> ClientSubDriver::FindParticipant(const std::string& stationKey) {
    const DriverMutex::Hold hold(m_stations.MutexOf(stationKey));
    const ClientSubStation* station = m_stations.Current(stationKey);
    // The shared pointer keeps the participant alive for the caller even after the station is
    // removed.
    return station != nullptr ? station->GetParticipant() : nullptr;
}

std::shared_ptr<DDSAgent::NorthCLICBProxy> ClientSubDriver::FindProxy(const std::string& stationKey,
                                                                      const std::string& topic) {
    std::shared_ptr<DDSAgent::NorthCLICBProxy> proxy;
    m_stations.Find(stationKey, [&](ClientSubStation& station) {
        // The predicate keeps the proxy it finds; a station without one sets it back to null, so a
        // failed search returns null.
        proxy = station.FindProxy(topic);
        return proxy != nullptr;
    });
    return proxy;
}

bool ClientSubDriver::HoldsCallback(const std::string& callbackName) {
    // Takes no key mutex, so the answer does not wait for a station being built or torn down.
    std::lock_guard lock(m_namesMutex);
    return m_names.count(callbackName) != 0;
}

std::string ClientSubDriver::FindTopicOfCallback(const std::string& stationKey, const std::string& callbackName) {
    const DriverMutex::Hold hold(m_stations.MutexOf(stationKey));
    std::string topic;
    m_stations.Find(stationKey, [&](ClientSubStation& station) {
        // The empty text means that the station does not hold the name, and it is what the caller
        // gets if none does.
        topic = station.GetTopicOfCallback(callbackName);
        return !topic.empty();
    });
    return topic;
}

}  // namespace Varnix::PF::Service
