// Member-address lookups: every member of every class resolves to its own field inside the object.

#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>
#include <set>
#include <string>
#include <utility>

#include "SchemaWalk.h"
#include "objectmodel/DataClassList.h"
#include "objectmodel/MemberAddress.h"

namespace {

using namespace Varnix::PF::Serializer;

void* const kUntouched = reinterpret_cast<void*>(0x1);

// The checks are plain functions and the templates only hand them a class's object: a template instance per data
// class stays small, and so does the build of this file.
void ExpectSameAddress(void* direct, void* throughRoot, std::uint32_t classId, std::uint32_t memberId) {
    EXPECT_EQ(direct, throughRoot) << classId << "/" << memberId;
}

template <class T>
void* Lookup(T& object, std::uint32_t memberId) {
    void* address = kUntouched;
    if constexpr (std::is_base_of_v<RTObjectData, T>) {
        GetAttributeAddress(&object, memberId, address);
        void* direct = kUntouched;
        T::GetMemberAddress(&object, memberId, direct);
        ExpectSameAddress(direct, address, T::kClassId, memberId);
    } else if constexpr (std::is_base_of_v<ServerRequestData, T>) {
        GetRequestMemberAddress(&object, memberId, address);
    } else if constexpr (std::is_base_of_v<ServerResponseData, T>) {
        GetResponseMemberAddress(&object, memberId, address);
    } else {
        T::GetMemberAddress(&object, memberId, address);
    }
    return address;
}

template <class T>
void SetClassId(T& object) {
    if constexpr (std::is_base_of_v<RTObjectData, T>) {
        object.Type = static_cast<eObjectType>(T::kClassId);
    } else if constexpr (std::is_base_of_v<ServerRequestData, T>) {
        object.RequestType = static_cast<eRequestType>(T::kClassId);
    } else if constexpr (std::is_base_of_v<ServerResponseData, T>) {
        object.ResponseType = T::kClassId;
    }
}

// Member ids of the class's chain resolve to distinct addresses inside the object of `size` bytes at `begin`;
// every other id leaves the output unchanged.
void CheckMembers(std::uint32_t classId, const char* begin, std::size_t size,
                  const std::function<void*(std::uint32_t)>& lookup) {
    const char* end = begin + size;
    std::set<std::uint32_t> own;
    std::set<const void*> seen;
    for (const StructMemberData* member : objectmodel_test::Walk(classId)) {
        own.insert(member->m_nameId);
        void* address = lookup(member->m_nameId);
        const auto* at = static_cast<const char*>(address);
        EXPECT_NE(address, kUntouched) << classId << "/" << member->m_name;
        EXPECT_TRUE(at >= begin && at < end) << classId << "/" << member->m_name;
        EXPECT_TRUE(seen.insert(address).second) << classId << "/" << member->m_name;
    }
    for (const auto& [otherId, record] : AttributeContainer::Instance()->Types()) {
        for (const StructMemberData* member : record->m_members) {
            if (own.count(member->m_nameId) == 0) {
                EXPECT_EQ(lookup(member->m_nameId), kUntouched) << classId << "/" << member->m_nameId;
            }
        }
    }
    for (std::uint32_t unknown : {495u, 3241u, 0xFFFFFFFFu}) {
        EXPECT_EQ(lookup(unknown), kUntouched) << classId << "/" << unknown;
    }
}

template <class T>
void CheckClass(std::set<std::uint32_t>& checked) {
    T object;
    SetClassId(object);
    CheckMembers(T::kClassId, reinterpret_cast<const char*>(&object), sizeof(T),
                 [&object](std::uint32_t memberId) { return Lookup(object, memberId); });
    checked.insert(T::kClassId);
}

TEST(MemberAddress, EveryMemberOfEveryClassHasItsOwnField) {
    std::set<std::uint32_t> checked;
#define ZV_CHECK_CLASS(T) CheckClass<T>(checked);
    ZV_FOR_EACH_DATA_CLASS(ZV_CHECK_CLASS)
#undef ZV_CHECK_CLASS
    // Every schema class but the seven records without a data class and the two memberless requests.
    EXPECT_EQ(checked.size(), 190u - 7u - 2u);
    for (std::uint32_t classId : {4000u, 4002u, 4005u, 4010u, 4013u, 4014u, 5005u, 920u, 928u}) {
        EXPECT_EQ(checked.count(classId), 0u) << classId;
    }
}

TEST(MemberAddress, Examples) {
    AttributeData attribute;
    EXPECT_EQ(Lookup(attribute, 298), &attribute.DataType);
    EXPECT_EQ(Lookup(attribute, 217), &attribute.Name);
    EXPECT_EQ(Lookup(attribute, 218), &attribute.Value);
    EXPECT_EQ(Lookup(attribute, 6), kUntouched);

    ServerRequestAcquireAccessData access;
    access.RequestType = static_cast<eRequestType>(919);
    EXPECT_EQ(Lookup(access, 261), &access.Challenge);
    EXPECT_EQ(Lookup(access, 241), &access.RequestId);

    ServerResponseSessionData session;
    session.ResponseType = 100001;
    EXPECT_EQ(Lookup(session, 227), &session.ModelVersion);

    IODeviceData device;
    device.Type = static_cast<eObjectType>(607);
    EXPECT_EQ(Lookup(device, 6), &device.Type);
    EXPECT_EQ(Lookup(device, 153), &device.InWork);
    HWObjectData hardware;
    hardware.Type = static_cast<eObjectType>(601);
    EXPECT_EQ(Lookup(hardware, 153), kUntouched);

    // WebServer's own Deactivated and the inherited one are different fields.
    WebServerData web;
    web.Type = static_cast<eObjectType>(620);
    EXPECT_EQ(Lookup(web, 208), &web.Deactivated);
    EXPECT_EQ(Lookup(web, 136), &static_cast<HWObjectData&>(web).Deactivated);
}

// The object, its class-id member set, finds each of `fields` (member id, field) under that member id.
template <class T>
void ExpectFields(T& object, std::initializer_list<std::pair<std::uint32_t, const void*>> fields) {
    SetClassId(object);
    for (const auto& [memberId, field] : fields) {
        EXPECT_EQ(Lookup(object, memberId), field) << T::kClassId << "/" << memberId;
    }
}

TEST(MemberAddress, MemberIdConstantsNameTheirFields) {
    // Own members and those taken over from the bases, through each polymorphic root.
    SessionData session;
    ExpectFields(session,
                 {{SessionData::MemberId::Type, &session.Type}, {SessionData::MemberId::Address, &session.Address}});
    ServerRequestAcquireAccessData access;
    ExpectFields(access, {{ServerRequestAcquireAccessData::MemberId::RequestType, &access.RequestType},
                          {ServerRequestAcquireAccessData::MemberId::Response, &access.Response}});
    ServerResponseDisconnectData reply;  // no members of its own
    ExpectFields(reply, {{ServerResponseDisconnectData::MemberId::ResponseType, &reply.ResponseType},
                         {ServerResponseDisconnectData::MemberId::Retinfo, &reply.Retinfo}});
    // WebServer's own Deactivated hides the inherited one's id as its field hides the inherited field.
    WebServerData web;
    ExpectFields(web, {{WebServerData::MemberId::Deactivated, &web.Deactivated},
                       {HWObjectData::MemberId::Deactivated, &static_cast<HWObjectData&>(web).Deactivated}});
}

TEST(MemberAddress, PolymorphicLookupsByClassIdMember) {
    // The heartbeat and the disconnect request are plain requests that resolve the header alone.
    for (std::uint32_t requestType : {920u, 928u}) {
        ServerRequestData request;
        request.RequestType = static_cast<eRequestType>(requestType);
        void* address = kUntouched;
        GetRequestMemberAddress(&request, 241, address);
        EXPECT_EQ(address, &request.RequestId);
        address = kUntouched;
        GetRequestMemberAddress(&request, 261, address);
        EXPECT_EQ(address, kUntouched);
    }
    // Unknown request or reply classes resolve nothing; unknown runtime classes resolve RTObject's members.
    ServerRequestData request;
    request.RequestType = static_cast<eRequestType>(5);
    void* address = kUntouched;
    GetRequestMemberAddress(&request, 241, address);
    EXPECT_EQ(address, kUntouched);
    ServerResponseData reply;
    reply.ResponseType = 100003;
    GetResponseMemberAddress(&reply, 226, address);
    EXPECT_EQ(address, kUntouched);
    RTObjectData object;
    object.Type = static_cast<eObjectType>(4);
    GetAttributeAddress(&object, 5, address);
    EXPECT_EQ(address, &object.Name);
    address = kUntouched;
    GetAttributeAddress(&object, 13, address);
    EXPECT_EQ(address, kUntouched);
    // A null object resolves nothing.
    GetAttributeAddress(nullptr, 5, address);
    EXPECT_EQ(address, kUntouched);
}

}  // namespace
