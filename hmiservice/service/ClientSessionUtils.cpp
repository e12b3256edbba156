/*
 * Issues request ids for client sessions and turns a subscription into a flat list of names.
 * Neither method keeps state: the counter and the list belong to the caller. GetSubNames appends
 * as it goes and reports a refusal in Msg, so the list may then already hold names of earlier
 * objects.
 */
#include "ClientSessionUtils.h"

#include "common/LogStatement.h"
#include "common/ResultCode.h"

#define ZV_FN_GET_SUB_NAMES "Varnix::PF::Service::ClientSessionUtils::GetSubNames"

namespace Varnix::PF::Service {

std::uint32_t ClientSessionUtils::NextSequenceId(std::uint32_t& counter) {
    // 65534 gives 65535, and 65535 gives 1. Comparing with >= also brings a counter that starts
    // above the range back to 1.
    counter = (counter >= 65535U) ? 1U : counter + 1U;
    return counter;
}

ESReturnInfo ClientSessionUtils::GetSubNames(const SubscriptionRefData& subscription, std::vector<std::string>& names,
                                             const bool& check) {
    ZV_LOG(Info, ZV_FN_GET_SUB_NAMES, "Start GetSubName", "");
    ESReturnInfo result;
    result.Msg = ZV_RESULT_CODE(SUCCESS, SER, OK, SER_ClientSessionUtils_CPP);
    if (check && subscription.ObjectRef.empty()) {
        ZV_LOG(Error, ZV_FN_GET_SUB_NAMES, "SubRef.ObjectRef is empty!", "");
        result.Msg = ZV_RESULT_CODE(ERR, SER, SubObjectRefEmpty, SER_ClientSessionUtils_CPP);
        return result;
    }
    for (const SubscribeObject& object : subscription.ObjectRef) {
        if (check && object.ObjectName.empty()) {
            ZV_LOG(Error, ZV_FN_GET_SUB_NAMES, "SubRef.ObjectName is empty!", "");
            result.Msg = ZV_RESULT_CODE(ERR, SER, SubObjectRefEmpty, SER_ClientSessionUtils_CPP);
            return result;
        }
        // Without the check, an object with no attributes simply adds no name.
        if (check && object.AttributeNames.empty()) {
            ZV_LOG(Error, ZV_FN_GET_SUB_NAMES, "", "Subscribe: ", object.ObjectName, " attribute empty!");
            result.Msg = ZV_RESULT_CODE(ERR, SER, SubObjAttributeNamesEmpty, SER_ClientSessionUtils_CPP);
            return result;
        }
        for (const std::string& attribute : object.AttributeNames) {
            // Tested first, because front() must not be called on an empty string. For an object
            // Motor, the attributes "", "[2]" and "Speed" give Motor, Motor[2] and Motor.Speed.
            if (attribute.empty()) {
                names.push_back(object.ObjectName);
            } else if (attribute.front() == '.' || attribute.front() == '[') {
                names.push_back(object.ObjectName + attribute);
            } else {
                names.push_back(object.ObjectName + "." + attribute);
            }
        }
    }
    ZV_LOG(Info, ZV_FN_GET_SUB_NAMES, "", [&names] {
        std::string text;
        for (const std::string& name : names) {
            text += name + " ";
        }
        return text;
    }());
    ZV_LOG(Info, ZV_FN_GET_SUB_NAMES, "End GetSubName", "");
    return result;
}

}  // namespace Varnix::PF::Service
