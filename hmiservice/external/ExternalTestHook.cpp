/*
 * Pushes samples into the callback bridges by hand and reads the registry back, so that a test can
 * exercise the routing by callback name. Values are first converted to the bridges' attribute
 * type, then go to SubCB or SubChangeCountCB. Where this code touches the registry itself, it does
 * so inside Locked.
 */
#include "external/ExternalTestHook.h"

#include <utility>

#include "CallbackBridges.h"
#include "ExternalRegistry.h"

namespace Varnix::PF::External::TestHook {
namespace {

std::vector<AttributeData> ToAttributes(const std::vector<AttributeInfo>& values) {
    std::vector<AttributeData> attributes(values.size());
    for (std::size_t i = 0; i < values.size(); ++i) {
        attributes[i].Name = values[i].Name;
        attributes[i].DataType = values[i].DataType;
        attributes[i].Value = values[i].Value;
    }
    return attributes;
}

}  // namespace

void DeliverValues(const std::string& callbackName, const std::vector<AttributeInfo>& values) {
    SubCB(callbackName, ToAttributes(values));
}

void DeliverChange(const std::string& callbackName, const std::vector<AttributeInfo>& values) {
    SubChangeCountCB(callbackName, ToAttributes(values));
}

Subscriptions CurrentSubscriptions() {
    // One hold of the mutex covers all three maps; DropRegistryEntries also erases a session's
    // names in one hold, so a session being dropped is not seen half removed.
    return ExternalRegistry::Instance().Locked([](RegistryState& registry) {
        return Subscriptions{registry.SubChangeSessionMap, registry.PlcStateSessionMap, registry.TopicCallbackNameMap};
    });
}

DataCallback WrapDataCallback(const std::function<DataCallback(const DataCallback&)>& wrap) {
    return ExternalRegistry::Instance().Locked([&](RegistryState& registry) {
        return std::exchange(registry.UserDataCallback, wrap(registry.UserDataCallback));
    });
}

}  // namespace Varnix::PF::External::TestHook
