#pragma once
// Read side of one member: constructed for the member, called once, deleted by its creator.
// Setters that can also stream into a file add SetRamData and SetNoRamData; their SetData picks one
// by the context's mode at the moment of the call.

#include "serializer/ResultWords.h"

namespace Varnix::PF::Serializer {

class ISetData {
public:
    virtual ResultCode SetData() = 0;
    virtual ~ISetData() = default;
};

}  // namespace Varnix::PF::Serializer
