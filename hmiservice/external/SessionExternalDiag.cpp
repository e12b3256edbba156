// Diagnosis records of a session object: the stored ones read once, and a subscription to the new ones.
#include <exception>

#include "CallbackName.h"
#include "CallbackRegistration.h"
#include "common/LogStatement.h"
#include "common/ResultCode.h"
#include "DiagRecords.h"
#include "ExternalRegistry.h"
#include "objectmodel/DataClasses.h"
#include "SessionExternal.h"

namespace Varnix::PF::External {

namespace {

constexpr std::int32_t kDiagnosisMode = 2;

}  // namespace

// Replaces the content of records with the texts in the wanted language. A failed read returns the
// controller's code and leaves records untouched.
std::int64_t SessionExternal::GetDiagData(std::int32_t language, std::vector<DiagText>& records) {
    Service::SessionBase::Call call(*m_sessionBase);
    try {
        // The one entry names the attribute to read, and GetAttributes puts the answer into the
        // same list.
        std::vector<AttributeData> stored(1);
        stored.front().Name = "DiagData";
        const std::int64_t result =
            m_sessionBase->GetAttributes("DiagFile", stored, static_cast<eRequestDomain>(0)).Msg;
        if (result < 0) {
            return result;
        }
        for (const AttributeData& value : stored) {
            records = ParseDiagData(value.Value.data(), value.Value.size(), language);
        }
        return call.Finish(result);
    } catch (const std::exception& error) {
        // Covers the read as well as the parsing: a standard exception from either becomes a
        // result code and does not reach the caller.
        ZV_LOG(Error, "Varnix::PF::External::SessionExternal::GetDiagData",
               "diag data not read: ", std::string(error.what()));
        return ZV_RESULT_CODE(ERR, Default, CatchException, Default_DiagRecordFunctions_cpp);
    }
}

std::int64_t SessionExternal::SubscribeDiag(DiagSubscribeInfo& info, DiagDataCallback onDiag) {
    if (const auto refused = RefusalInsideCallback("SessionExternal::SubscribeDiag")) {
        return *refused;
    }
    Service::SessionBase::Call call(*m_sessionBase);
    SubscriptionRefData subscription;
    subscription.Type = static_cast<eObjectType>(SubscriptionRefData::kClassId);
    // Drawn before the callback is registered, because the registration, the subscription and the
    // maps below all use this one name.
    subscription.Name = MakeCallbackName();
    subscription.Config.Mode = static_cast<eSubscriptionMode>(kDiagnosisMode);
    SubscribeObject object;
    object.ObjectName = "DiagFile";
    object.AttributeNames = {"IncrementData"};
    subscription.ObjectRef = {std::move(object)};
    // Set up before Subscribe, so that the callback is already known when a record arrives before
    // Subscribe has returned. Settle then tells it whether the subscription came about.
    PendingCallback<DiagDataCallback> pending(&RegistryState::PendingDiagCallbacks,
                                              &SessionCallbacks::UserDiagDataCallback, m_key, subscription.Name,
                                              std::move(onDiag));

    const std::int64_t result = m_sessionBase->Subscribe(subscription, SubDiagDataCB, 0, {}).Msg;
    // Zero counts as success here, unlike in the variable Subscribe, which asks for a result above
    // zero.
    pending.Settle(result >= 0);
    if (result >= 0) {
        // The caller gets the callback name as topic id. UnSubscribe expects this name and looks
        // for it in m_diagCbNames.
        info.TopicId = subscription.Name;
        m_diagCbNames.push_back(subscription.Name);
        // Both maps are keyed by the callback name, and UnSubscribe erases them by the same key.
        // The session id is the one stored by the last connect.
        ExternalRegistry::Instance().Locked([&](RegistryState& registry) {
            registry.DiagLanguageMap[subscription.Name] = info.Language;
            registry.DiagSessionMap[subscription.Name] = m_serverSessionId;
        });
    }
    return call.Finish(result);
}

}  // namespace Varnix::PF::External
