// The raw image an object-mode subscription receives: the subscribed variables back to back, each in the IEC
// layout of its stored type, little-endian, and the XML description that tells a reader where each lies.
//
// A variable's value is the attribute "ValueActual" of its object (an element or member of it: "ValueActual[3]",
// "ValueActual.A"), where writes store it (ValueKey). The layout is fixed when the subscription begins; later values
// are cut or zero-filled to it. A variable that has no value then is a DINT of zero, as in the other subscription
// modes; one stored with the type "?" is described as unreadable and takes no bytes.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "controller_sim/Messages.h"

namespace Varnix::ControllerSim {

// A value as the controller stores it: its object-model type name and its object-model encoding.
struct StoredValue {
    std::string dataType;
    std::vector<std::uint8_t> value;
};

// Stored values by object and attribute name.
using StoredKey = std::pair<std::string, std::string>;
using StoredValues = std::map<StoredKey, StoredValue>;

// Where the value of a subscribed object's attribute is stored: under the attribute itself where the controller
// holds one of that name (a system object's, as "RedunSystem"."RedunInfo"), else as a variable's value.
StoredKey ValueKey(const std::string& object, const std::string& attribute, const StoredValues& values);
// Characters a string variable holds.
inline constexpr std::uint32_t kStringRoom = 254;
// Bytes a value of an elementary type takes (a DINT's four); 0 for the other types.
std::uint32_t ElementarySize(const std::string& dataType);

// Where a write of the variable `name` stores its value, as a client splits the name: "Obj::Var.M[2]" under
// "Obj.Var" and "ValueActual.M[2]", a name without a scope under itself and "ValueActual".
StoredKey WrittenKey(const std::string& name);

class ObjectImage {
public:
    // The layout of the subscription's variables, from the types of the values stored now.
    ObjectImage(const SubscriptionObject& subscription, const StoredValues& values);

    // The description of the image, as the first text of the subscribe reply's object list.
    std::string Description() const;
    // The image of the values stored now.
    std::vector<std::uint8_t> Encode(const StoredValues& values) const;
    // Whether the image holds the value stored under the object and attribute.
    bool Holds(const StoredKey& key) const;

private:
    struct Member {
        std::string name;        // the variable's name in the subscription
        StoredKey key;           // where its value is stored
        std::string typeInfo;    // IEC type name; "?" without a value
        std::uint32_t size = 0;  // bytes in the image
        bool text = false;       // a counted string: room, length, characters
    };

    std::vector<Member> mMembers;
};

}  // namespace Varnix::ControllerSim
