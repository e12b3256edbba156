// Variable subscriptions and writes of a session object.
#include <algorithm>

#include "common/LogStatement.h"
#include "common/ResultCode.h"
#include "CallbackBridges.h"
#include "CallbackRegistration.h"
#include "CallbackName.h"
#include "ExternalRegistry.h"
#include "NameSplit.h"
#include "objectmodel/MemberTypeTable.h"
#include "SessionExternal.h"
#include "VariableChange.h"

namespace Varnix::PF::External {

namespace {

#define ZV_FN_UN_SUBSCRIBE "Varnix::PF::External::SessionExternal::UnSubscribe"
#define ZV_FN_SET_VALUES "Varnix::PF::External::SessionExternal::SetValues"

constexpr std::int32_t kHMIMode = 4;
// Lower limit for the cycle that Subscribe writes back to the caller outside HMI mode.
constexpr std::int32_t kLeastCycleMs = 5000;
constexpr auto kDomain = static_cast<eRequestDomain>(0);

// Whether a value to write is encoded as its type asks, where the controller could not tell: a string's 4-byte
// length counts exactly the bytes after it. The controller takes a string that breaks this as empty, and answers
// success.
bool EncodedAsItsType(const AttributeInfo& value) {
    // Looked up once, on the first call. Comparing ids instead of texts covers each spelling that
    // the type table maps to the same id.
    static const std::uint32_t kStringTypeId = Serializer::GetMemberTypeId("string");
    if (Serializer::GetMemberTypeId(value.DataType) != kStringTypeId) {
        return true;
    }
    const std::vector<std::uint8_t>& bytes = value.Value;
    // Also keeps the subtraction below from wrapping around for values shorter than the length
    // field.
    if (bytes.size() < 4) {
        return false;
    }
    // The bytes 05 00 00 00 followed by five characters give length 5 and size 9, and 9 - 4
    // matches. Four zero bytes alone are a valid empty string. The last byte is widened first so
    // that its shift cannot overflow a signed int.
    const std::uint32_t length = bytes[0] | bytes[1] << 8 | bytes[2] << 16 | std::uint32_t{bytes[3]} << 24;
    return length == bytes.size() - 4;
}

template <class Item>
void EraseItem(std::vector<Item>& items, const Item& item) {
    // Removes all equal items and does nothing when there are none.
    items.erase(std::remove(items.begin(), items.end(), item), items.end());
}

}  // namespace

std::int64_t SessionExternal::Subscribe(SubscribeInfo& info, DataCallback onData) {
    if (const auto refused = RefusalInsideCallback("SessionExternal::Subscribe")) {
        return *refused;
    }
    Service::SessionBase::Call call(*m_sessionBase);
    SubscriptionRefData subscription;
    subscription.Type = static_cast<eObjectType>(SubscriptionRefData::kClassId);
    // The groups are flattened in order into one list with an entry per name, so two variables of
    // the same object make two entries.
    for (const auto& group : info.VariableNames) {
        for (const std::string& name : group) {
            SplitName split = SplitSubscribeName(name, info.IsHMIMode);
            SubscribeObject object;
            object.ObjectName = std::move(split.object);
            object.AttributeNames = {std::move(split.attribute)};
            subscription.ObjectRef.push_back(std::move(object));
        }
    }
    Subconfig& config = subscription.Config;
    // Taken before the limit below is applied: outside HMI mode a cycle of 1000 is sent as 1000,
    // while info.CycleValue comes back as 5000.
    config.CycleValue = info.CycleValue;
    if (info.IsHMIMode) {
        config.Mode = static_cast<eSubscriptionMode>(kHMIMode);
    } else {
        config.Mode = static_cast<eSubscriptionMode>(info.Mode);
        info.CycleValue = std::max(info.CycleValue, kLeastCycleMs);
    }
    config.IsNotify = info.IsNotify;
    config.IsBigEndian = info.IsBigEndian;
    config.AlignInfo = info.AlignInfo;
    subscription.Name = MakeCallbackName();
    // Registered before the subscription is made, since values may arrive before Subscribe
    // returns.
    PendingCallback<DataCallback> pending(&RegistryState::PendingDataCallbacks, &SessionCallbacks::UserDataCallback,
                                          m_key, subscription.Name, std::move(onData));

    const std::int64_t result = m_sessionBase->Subscribe(subscription, SubCB, 0, VariableStateCallback).Msg;
    // Zero does not count as success, so neither the callback nor the entries below are kept as
    // those of a live subscription.
    pending.Settle(result > 0);
    if (result > 0) {
        // Two identities meet here. The caller's TopicId is the callback name, whereas
        // subscription.TopicId is the controller's topic, which is kept in m_topicIds and in the
        // map keys.
        info.TopicId = subscription.Name;
        m_topicIds.push_back(subscription.TopicId);
        const std::string stationKey = m_sessionBase->GetSubscribeAddress().ipPort;
        ExternalRegistry::Instance().Locked([&](RegistryState& registry) {
            // Session and topic form the key together, so equal topic ids of two sessions stay
            // apart. HandleVariableChange uses these three maps to find the reader, the callback
            // name and the session id.
            const SessionTopic topic{m_key, subscription.TopicId};
            registry.TopicCallbackNameMap[topic] = subscription.Name;
            registry.TopicSubAddressMap[topic] = stationKey;
            registry.SubChangeSessionMap[subscription.Name] = m_serverSessionId;
        });
    }
    return call.Finish(result);
}

// Serves variable and diagnosis subscriptions alike; topicId is the callback name that either
// subscribe call returned.
std::int64_t SessionExternal::UnSubscribe(const std::string& topicId) {
    if (const auto refused = RefusalInsideCallback("SessionExternal::UnSubscribe")) {
        return *refused;
    }
    Service::SessionBase::Call call(*m_sessionBase);
    const std::int64_t result = m_sessionBase->UnSubscribe(topicId, 0).Msg;
    // Zero is treated as not done as well, and all bookkeeping stays in place.
    if (result <= 0) {
        return result;
    }
    if (!m_topicIds.empty()) {
        std::string controllerTopic;
        const bool found = ExternalRegistry::Instance().Locked([&](RegistryState& registry) {
            // The map is keyed by the controller's topic, so the callback name has to be searched
            // among the values, limited to this session's entries.
            const auto entry =
                std::find_if(registry.TopicCallbackNameMap.begin(), registry.TopicCallbackNameMap.end(),
                             [&](const auto& item) { return item.first.session == m_key && item.second == topicId; });
            if (entry == registry.TopicCallbackNameMap.end()) {
                return false;
            }
            // The topic is copied and the address entry erased first, because erasing the entry
            // itself makes its key unusable.
            controllerTopic = entry->first.topicId;
            registry.TopicSubAddressMap.erase(entry->first);
            registry.TopicCallbackNameMap.erase(entry);
            registry.SubChangeSessionMap.erase(topicId);
            registry.CallbackSessionMap.erase(topicId);
            return true;
        });
        if (found) {
            EraseItem(m_topicIds, controllerTopic);
            ZV_LOG(Info, ZV_FN_UN_SUBSCRIBE, "deleteTopic: ", controllerTopic);
        }
    }
    // Also runs for a variable's topic while the session holds diagnosis subscriptions; the
    // erasures then find nothing and change nothing.
    if (!m_diagCbNames.empty()) {
        EraseItem(m_diagCbNames, topicId);
        ExternalRegistry::Instance().Locked([&](RegistryState& registry) {
            registry.DiagLanguageMap.erase(topicId);
            registry.DiagSessionMap.erase(topicId);
            registry.CallbackSessionMap.erase(topicId);
        });
        ZV_LOG(Info, ZV_FN_UN_SUBSCRIBE, "delete cbName: ", topicId);
    }
    return call.Finish(result);
}

// Checks and writes the values one after another and stops at the first failure. If the second of
// three is refused, the first is already written and the third is never sent. An empty list yields
// 0.
std::int64_t SessionExternal::SetValues(const std::vector<AttributeInfo>& values) {
    Service::SessionBase::Call call(*m_sessionBase);
    std::int64_t result = 0;
    for (const AttributeInfo& value : values) {
        if (!EncodedAsItsType(value)) {
            ZV_LOG(Error, ZV_FN_SET_VALUES, "Value does not hold its type's encoding: ", value.Name);
            return ZV_RESULT_CODE(ERR, SER, AttributeValueError, SER_SessionService_CPP);
        }
        SplitName split = SplitWriteName(value.Name);
        AttributeData attribute;
        attribute.DataType = value.DataType;
        attribute.Name = split.attribute;
        attribute.Value = value.Value;
        ZV_LOG(Info, ZV_FN_SET_VALUES, "objName: ", split.object);
        ZV_LOG(Info, ZV_FN_SET_VALUES, "attributeName: ", split.attribute);
        result = m_sessionBase->SetAttributes(split.object, {std::move(attribute)}, kDomain).Msg;
        if (result < 0) {
            return result;
        }
    }
    return call.Finish(result);
}

}  // namespace Varnix::PF::External
