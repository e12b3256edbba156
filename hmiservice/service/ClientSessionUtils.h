#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "objectmodel/DataClasses.h"

namespace Varnix::PF::Service {

class ClientSessionUtils {
public:
    // Advances a session's request-id counter: 1, 2, ..., 65535, 1, ...; 0 is never issued.
    static std::uint32_t NextSequenceId(std::uint32_t& counter);
    // Appends the subscription's names: object and attribute joined by a full stop, directly when the
    // attribute begins with "." or "[", the object alone for an empty attribute. With `check`, an empty
    // object list, object name or attribute list is refused.
    static ESReturnInfo GetSubNames(const SubscriptionRefData& subscription, std::vector<std::string>& names,
                                    const bool& check);
};

}  // namespace Varnix::PF::Service
