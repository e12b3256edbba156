#pragma once
// Helpers of the walk tests: the classes of the object model by kind, and encode and decode helpers.

#include <cstdint>
#include <type_traits>
#include <vector>

#include "AccessorTestSupport.h"
#include "objectmodel/DataClassList.h"
#include "objectmodel/ObjectFactories.h"
#include "SchemaSpelling.h"
#include "serializer/Serialize.h"

namespace Varnix::PF::Serializer::Testing {

// Value classes: root records that members hold, with no class id of their own on the wire.
template <class T>
constexpr bool kIsValueClass = !std::is_base_of_v<RTObjectData, T> && !std::is_base_of_v<ServerRequestData, T> &&
                               !std::is_base_of_v<ServerResponseData, T>;

// Calls f(T*) with a null pointer of every data class for which Pick<T> holds.
template <template <class> class Pick, class F>
void ForEachDataClass(F&& f) {
#define ZV_VISIT(T) \
    if constexpr (Pick<T>::value) f(static_cast<T*>(nullptr));
    ZV_FOR_EACH_DATA_CLASS(ZV_VISIT)
#undef ZV_VISIT
}

template <class T>
struct PickValueClass : std::bool_constant<kIsValueClass<T>> {};
template <class T>
struct PickResponse : std::is_base_of<ServerResponseData, T> {};
template <class T>
struct PickRequest : std::is_base_of<ServerRequestData, T> {};

template <class T>
std::vector<std::uint8_t> Encoded(T* object, std::uint32_t version, ResultCode* status = nullptr,
                                  Context context = {}) {
    MemoryBuffer buffer;
    const ResultCode result = Serialize<T>(object, version, buffer, context);
    if (status != nullptr) *status = result;
    return buffer.Bytes();
}

// Deletes the runtime objects that a request or reply holds through pointer members.
void DeleteHeldObjects(ServerRequestData& request);

}  // namespace Varnix::PF::Serializer::Testing
