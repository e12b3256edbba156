// The samples of a subscription outside the object mode: the subscribed variables as the members of the dynamic
// struct that the client builds from the subscribe reply's type texts, one text per variable: its type name, a colon
// and its size ("int32_t:4"), and in the object mode before version 11 a colon and its index after that. The client
// builds a string of that many characters, an array of that many items ("string:254", "array<uint8_t,16>:16").
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "controller_sim/Messages.h"
#include "controller_sim/ObjectImage.h"

namespace Varnix::ControllerSim {

class ListSample;

class ListTopic {
public:
    // The type texts of a subscription's variables, from the types of the values stored now (a variable without a
    // value is a DINT); with the index after each in the object mode (`indexed`).
    static std::vector<std::string> TypeTexts(const SubscriptionObject& subscription, const StoredValues& values,
                                              bool indexed);

    // The layout of `topic` as a client of model version `version` builds it from the type texts.
    ListTopic(const std::string& topic, const SubscriptionObject& subscription, const std::vector<std::string>& types,
              std::uint32_t version, const StoredValues& values);
    ~ListTopic();
    ListTopic(const ListTopic&) = delete;
    ListTopic& operator=(const ListTopic&) = delete;

    // Whether a member's value is stored under the key.
    bool Holds(const StoredKey& key) const;
    // The encoded values of the members, in order (none where nothing is stored): what a sample is made of, taken
    // while the values cannot change.
    using MemberValues = std::vector<std::optional<std::vector<std::uint8_t>>>;
    MemberValues Take(const StoredValues& values) const;
    // The body of a sample of those values; none when a value does not fit its member's type.
    std::optional<std::vector<std::uint8_t>> Encode(const MemberValues& values) const;

private:
    std::vector<StoredKey> mKeys;
    std::vector<std::string> mTypes;  // each member's object-model type (an IEC alias written as the type it names)
    std::uint32_t mVersion = 0;
    std::unique_ptr<ListSample> mSample;
};

}  // namespace Varnix::ControllerSim
