/*
 * Serializes one sample's value with the engine's type support for its type, then deserializes
 * that payload into another sample's value.
 */
#include "CdrRoundTrip.h"

#include <fastdds/rtps/common/SerializedPayload.h>
#include <fastrtps/types/DynamicPubSubType.h>

#include "NativeDynamic.h"

namespace Varnix::dds::testing {

bool ThroughCdr(DynamicSample& from, DynamicSample& to) {
    if (!from || !to) {
        return false;
    }
    eprosima::fastrtps::types::DynamicPubSubType support(NativeType(*from.Type()));
    void* source = NativeData(from.Data());
    // Sized from the source's present contents, so the payload is made only once the value is
    // complete.
    eprosima::fastrtps::rtps::SerializedPayload_t payload(support.getSerializedSizeProvider(source)());
    return support.serialize(source, &payload) && support.deserialize(&payload, NativeData(to.Data()));
}

}  // namespace Varnix::dds::testing
