// The connect sequence: open the session, log in, and follow the controller's changes, execution state,
// redundancy role and alive flag.
#include <algorithm>
#include <chrono>
#include <thread>

#include "common/LogStatement.h"
#include "common/ResultCodeToString.h"
#include "AliveTiming.h"
#include "CallbackBridges.h"
#include "CallbackRegistration.h"
#include "CallbackName.h"
#include "ExternalRegistry.h"
#include "LoginDigest.h"
#include "objectmodel/ClassIdPath.h"
#include "SessionExternal.h"
#include "service/SerializeUtils.h"

namespace Varnix::PF::External {

namespace {

// FailConnect and FollowController log under this name too, so their lines appear as Connect's in
// the log.
#define ZV_FN_CONNECT "Varnix::PF::External::SessionExternal::Connect"

constexpr std::uint32_t kClientModelVersion = 11;
constexpr std::int16_t kLongestConnectTimeout = 30;
constexpr int kAliveFlagAttempts = 3;
constexpr auto kDomain = static_cast<eRequestDomain>(0);
constexpr std::size_t kRedundancyImageSize = 16;

// One of the subscriptions that every connect makes.
struct FixedSubscription {
    const char* object;
    const char* attribute;
    std::int32_t mode;
    int domain;
};

// The last two numbers are the mode and the domain. This topic and the alive flag use domain 1,
// the other two use domain 0.
constexpr FixedSubscription kChangedTopics{Serializer::kClassIdPath<ServerSessionContainerData>,
                                           "SubscribeChangedTopics", 3, 1};
constexpr FixedSubscription kExecutionState{Serializer::kClassIdPath<CPUExecutionSystemData>, "ExeState", 3, 0};
constexpr FixedSubscription kRedundancyRole{Serializer::kClassIdPath<RedunSystemData>, "RedunInfo", 3, 0};
constexpr FixedSubscription kAliveFlag{"ServerSessionContainer", "PLCAliveFlag", 1, 1};

// Points the reused record at the subscription's object and draws its callback name.
void Prepare(SubscriptionRefData& record, const FixedSubscription& fixed) {
    SubscribeObject object;
    object.ObjectName = fixed.object;
    object.AttributeNames = {fixed.attribute};
    record.ObjectRef = {std::move(object)};
    record.Config.Mode = static_cast<eSubscriptionMode>(fixed.mode);
    record.Name = MakeCallbackName();
}

// Subscribes one of the fixed subscriptions that report through SubChangeCountCB.
std::int64_t SubscribeFixed(Service::SessionBase& session, SubscriptionRefData& record,
                            const FixedSubscription& fixed) {
    Prepare(record, fixed);
    return session.Subscribe(record, SubChangeCountCB, fixed.domain, {}).Msg;
}

std::vector<AttributeData> OneAttribute(const char* name) {
    AttributeData attribute;
    attribute.Name = name;
    return {attribute};
}

void PutLe32(std::vector<std::uint8_t>& bytes, std::size_t offset, std::uint32_t number) {
    // Lowest byte first, whatever the byte order of the host: 0x01020304 is stored as 04 03 02 01.
    // The caller must have sized bytes to at least offset + 4.
    for (std::size_t i = 0; i < 4; ++i) {
        bytes[offset + i] = static_cast<std::uint8_t>(number >> (8 * i));
    }
}

// The redundancy record of a read, in the 16-byte image in which the bridges read it: 8 bytes without meaning,
// then role and rack id. False when the bytes do not hold a record.
bool RedundancyImage(const std::vector<std::uint8_t>& encoded, std::uint32_t modelVersion,
                     std::vector<std::uint8_t>& image) {
    void* decoded = nullptr;
    const std::int64_t code = Serializer::VecUintToVoid(decoded, "RedundancyInfo", encoded, modelVersion);
    // Both conditions count, since a non-negative code without an object would leave nothing to
    // read below.
    const bool read = code >= 0 && decoded != nullptr;
    if (read) {
        const auto* info = static_cast<const RedundancyInfo*>(decoded);
        // The zero fill covers bytes 0 to 7. Role then takes bytes 8 to 11 and the rack id bytes
        // 12 to 15, which ends exactly at the image size.
        image.assign(kRedundancyImageSize, 0);
        PutLe32(image, 8, static_cast<std::uint32_t>(info->Role));
        PutLe32(image, 12, info->Rackid);
    }
    // Reached on both paths, so a failed decode is released as well. The image already holds its
    // own copy of the two numbers by now.
    Serializer::FreeVoidValue(decoded, "RedundancyInfo");
    return read;
}

// One capital H or R anywhere in the text is enough, and the test is case-sensitive. "PLCSIM"
// contains neither, so a simulator does not count as redundant.
bool HoldsRedundancySku(const std::string& hwsku) { return hwsku.find_first_of("HR") != std::string::npos; }

}  // namespace

// Shared exit for failures after the link is open: it logs, disconnects and gives back the code it
// was passed, so the caller sees the reason of the failure and not the outcome of the disconnect.
std::int64_t SessionExternal::FailConnect(const char* what, std::int64_t code) {
    ZV_LOG(Error, ZV_FN_CONNECT, "", what + Utility::ResultCodeToString(code));
    m_sessionBase->DisConnect();
    return code;
}

std::int64_t SessionExternal::Connect(ConnectInfo& info, SubChangeCallback onChange, const ConnectOption& option) {
    // Comes before anything is changed, so a refused call leaves the session as it was.
    if (const auto refused = RefusalInsideCallback("SessionExternal::Connect")) {
        return *refused;
    }
    if (info.Address.empty()) {
        ZV_LOG(Error, ZV_FN_CONNECT, "Address is empty!", "");
        return -1;
    }
    if (!m_sessionBase->LinkUp()) {
        // This connect takes the link down, so the link's watch ends first: it would end this call, or close the link
        // made here as the lost one. Under the lock of DisConnect, which stops it as well.
        const std::lock_guard<std::mutex> lock(m_mutex);
        StopWatchdog();
    }
    Service::SessionBase::Call call(*m_sessionBase);
    // Filled in before the session's Connect, which is passed nothing but the timeout.
    SessionData& data = m_sessionBase->GetSessionData();
    data.Address = info.Address;
    data.ModelVersion = kClientModelVersion;
    data.Family = info.Family;
    data.HWSKU = info.HWSKU;
    data.BoardHWID = info.BoardHWID;
    ZV_LOG(Debug, ZV_FN_CONNECT, "sessionInfo.Family():", info.Family);
    ZV_LOG(Debug, ZV_FN_CONNECT, "sessionInfo.HWSKU():", info.HWSKU);
    ZV_LOG(Debug, ZV_FN_CONNECT, "sessionInfo.BoardHWID():", info.BoardHWID);
    const bool simulator = info.HWSKU == "PLCSIM";
    // The lower bound matters for the cast to an unsigned type below: -1 would turn into 65535
    // there, but is clamped to 0. A value of 45 becomes 30.
    const auto timeout = std::clamp<std::int16_t>(option.ConnectTimeout, 0, kLongestConnectTimeout);

    const ESReturnInfo opened = m_sessionBase->Connect(static_cast<std::uint16_t>(timeout));
    // Nothing has been opened at this point, so this exit returns directly and does not go through
    // FailConnect.
    if (opened.Msg < 0) {
        ZV_LOG(Error, ZV_FN_CONNECT, "Connect fail: ", Utility::ResultCodeToString(opened.Msg));
        return opened.Msg;
    }
    // Read only after the open has succeeded. FollowController takes the id from info to fill the
    // registry maps.
    info.SessionId = data.ServerSessionId;
    // With family "Q8", SKU "X1H" and board "07" this gives "Q8X1H-07"; a project version "1.2"
    // makes it "Q8X1H-07-1.2" further down.
    m_versionInfo.DeviceInfoText = data.Family + data.HWSKU + "-" + data.BoardHWID;
    // The size check guards the indexes 1 and 2. FollowController later subscribes to the
    // execution state only if ProjectVersionText is not empty.
    if (opened.ESReturn.size() >= 3) {
        m_versionInfo.VersionText = FindJsonStringValue(opened.ESReturn[1], "projectVersion");
        m_versionInfo.ProjectVersionText = FindJsonStringValue(opened.ESReturn[2], "projectVersion");
        m_versionInfo.DeviceInfoText += "-" + m_versionInfo.ProjectVersionText;
    }
    std::int64_t result = opened.Msg;
    if (!simulator) {
        // A simulator skips this step, and result then keeps the code of the open.
        result = m_sessionBase->AcquireAccess(info.UserName, Sha256Hex(info.Password)).Msg;
        if (result < 0) {
            return FailConnect("AcquireAccess fail, do disconnect: ", result);
        }
    }
    // When a step of FollowController fails, the session is already disconnected on return, and
    // its negative code is passed on through Finish.
    return call.Finish(FollowController(info, onChange, option, result));
}

// Subscribes in a fixed order: changed topics, execution state, redundancy role, alive flag. The
// first is needed in every case, the others depend on the project version, the SKU, the option and
// the family. A failed subscription or attribute read ends the connect and disconnects.
std::int64_t SessionExternal::FollowController(ConnectInfo& info, const SubChangeCallback& onChange,
                                               const ConnectOption& option, std::int64_t result) {
    SessionData& data = m_sessionBase->GetSessionData();
    SubscriptionRefData record;
    record.Type = static_cast<eObjectType>(SubscriptionRefData::kClassId);

    result = SubscribeFixed(*m_sessionBase, record, kChangedTopics);
    if (result < 0) {
        return FailConnect("SubscribeChangedTopics fail, do disconnect: ", result);
    }
    // Copied now because the next Prepare gives the reused record another name.
    m_changeCbName = record.Name;
    // Installs the caller's callback together with the entries that lead from the callback name to
    // its session. The two maps hold different identities: info.SessionId is the controller's id
    // that is reported to the caller, m_key is the key under which the registry finds this
    // session's callbacks.
    ExternalRegistry::Instance().Replace(m_key, &SessionCallbacks::UserSubChangeCallback, onChange,
                                         [&](RegistryState& registry) {
                                             registry.SubChangeSessionMap[m_changeCbName] = info.SessionId;
                                             registry.CallbackSessionMap[m_changeCbName] = m_key;
                                         });
    m_address = info.Address;
    // Subscribe and SubscribeDiag enter this id in the registry for their own subscriptions later,
    // so they depend on a connect having run first.
    m_serverSessionId = info.SessionId;
    ZV_LOG(Debug, ZV_FN_CONNECT, "ModelVersion:", std::to_string(data.ModelVersion));

    if (!m_versionInfo.ProjectVersionText.empty()) {
        result = SubscribeFixed(*m_sessionBase, record, kExecutionState);
        if (result < 0) {
            return FailConnect("Subscribe PLCState Error, do disconnect: ", result);
        }
        m_plcStateCbName = record.Name;
        ExternalRegistry::Instance().Replace(m_key, &SessionCallbacks::UserSubChangeCallback, onChange,
                                             [&](RegistryState& registry) {
                                                 registry.PlcStateSessionMap[m_plcStateCbName] = info.SessionId;
                                                 registry.CallbackSessionMap[m_plcStateCbName] = m_key;
                                             });
        std::vector<AttributeData> state = OneAttribute("ExeState");
        // Read after subscribing, so that a change between the two steps is still reported. In the
        // opposite order it could be missed.
        result = m_sessionBase->GetAttributes("CPUExecutionSystem", state, kDomain).Msg;
        if (result < 0) {
            return FailConnect("Get PLCState Error, do disconnect: ", result);
        }
        // Sends the state just read through the same function that serves the subscription, so the
        // caller learns the starting state without waiting for a change.
        SubChangeCountCB(m_plcStateCbName, state);
    }

    // This return also skips the alive flag and the watchdog below. A "Q8" controller whose SKU
    // has neither H nor R is connected without them.
    if (!HoldsRedundancySku(data.HWSKU)) {
        return result;
    }
    // The option governs the role only; the alive flag further down is subscribed with or without
    // it.
    if (option.Redundancy) {
        result = SubscribeFixed(*m_sessionBase, record, kRedundancyRole);
        if (result < 0) {
            return FailConnect("Subscribe PLCState Error, do disconnect: ", result);
        }
        m_redunCbName = record.Name;
        // Only the map entries are added here, since the caller's callback was registered with the
        // changed topics above.
        ExternalRegistry::Instance().Locked([&](RegistryState& registry) {
            registry.PlcStateSessionMap[m_redunCbName] = info.SessionId;
            registry.CallbackSessionMap[m_redunCbName] = m_key;
        });
        std::vector<AttributeData> role = OneAttribute("RedunInfo");
        result = m_sessionBase->GetAttributes("RedunSystem", role, kDomain).Msg;
        if (result < 0) {
            return FailConnect("Get PLCState Error, do disconnect: ", result);
        }
        std::vector<std::uint8_t> image;
        // An empty or undecodable role does not fail the connect; there is just no starting role
        // to report.
        if (!role.empty() && RedundancyImage(role.front().Value, data.ModelVersion, image)) {
            // The copy keeps the attribute's other fields and swaps only the bytes, because the
            // bridge reads the 16-byte image and not the encoded record.
            AttributeData present = role.front();
            present.Value = std::move(image);
            SubChangeCountCB(m_redunCbName, {present});
        }
    }

    if (data.Family == "Q8") {
        Prepare(record, kAliveFlag);
        // The samples are dropped on arrival; here only the success of the subscription matters.
        const Service::SubscribeDataCallback ignoreSamples = [](const std::string&, const std::vector<AttributeData>&) {
        };
        // With three attempts there are at most two pauses: the third failure disconnects and
        // returns without sleeping. The record is prepared once, so each attempt uses the same
        // callback name.
        for (int attempt = 1;; ++attempt) {
            result = m_sessionBase->Subscribe(record, ignoreSamples, kAliveFlag.domain, {}).Msg;
            if (result >= 0) {
                // Started only once the alive flag is subscribed, so a connect that fails here
                // leaves no watchdog started by this call.
                StartWatchdog();
                break;
            }
            if (attempt == kAliveFlagAttempts) {
                ZV_LOG(Error, ZV_FN_CONNECT, "PLCAliveFlag fail do disconnect!", "");
                m_sessionBase->DisConnect();
                return result;
            }
            std::this_thread::sleep_for(AliveTimingSetting().Get().subscribePause);
        }
    }
    return result;
}

}  // namespace Varnix::PF::External
