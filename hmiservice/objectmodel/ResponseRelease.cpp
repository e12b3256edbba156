/*
 * Frees a response together with the objects that an upload response carries. The objects go
 * first, as they are reached through the response.
 */
#include "objectmodel/ObjectFactories.h"

void ReleaseResponseObjects(ServerResponseData& response) {
    if (response.GetResponseType() != ServerResponseUploadData::kClassId) {
        return;
    }
    // The type check above is what makes this downcast valid.
    auto& objects = static_cast<ServerResponseUploadData&>(response).GetObjectData();
    for (RTObjectData* object : objects) {
        delete object;
    }
    objects.clear();
}

void DeleteResponse(ServerResponseData*& response) {
    if (response == nullptr) {
        return;
    }
    ReleaseResponseObjects(*response);
    delete response;
    response = nullptr;
}
