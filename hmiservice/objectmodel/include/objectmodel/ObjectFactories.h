#pragma once

#include <cstdint>

#include "objectmodel/DataClasses.h"

// Creates a default object of the runtime object class with this class id, stores it in `object` and sets its
// Type to the id. For any other id nothing is created and `object` is left as it was. The caller owns the object.
void CreateObjectDataByClassId(RTObjectData*& object, std::uint32_t classId);

// The same for the reply classes (100000 and its derived classes): sets ResponseType to the id.
void CreateResponseDataByKind(ServerResponseData*& response, std::uint32_t classId);

// Reply objects do not own the runtime objects that their pointer members point to; the reply's holder does.
// For an upload reply (100013) the objects that a decoder created for ObjectData are deleted and the list
// emptied; other replies hold no such objects and are left as they are.
void ReleaseResponseObjects(ServerResponseData& response);

// Releases what the reply holds (ReleaseResponseObjects), deletes the reply and sets the pointer to null.
void DeleteResponse(ServerResponseData*& response);
