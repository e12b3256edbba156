#pragma once
// Write side of one member: constructed for the member, called once, deleted by its creator.

#include "serializer/ResultWords.h"

namespace Varnix::PF::Serializer {

class IGetData {
public:
    virtual ResultCode GetData() = 0;
    virtual ~IGetData() = default;
};

}  // namespace Varnix::PF::Serializer
