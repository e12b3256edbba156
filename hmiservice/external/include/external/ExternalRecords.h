#pragma once
// The records that cross between an HMI program and ZVHMIService. Both sides are built from this header,
// so the field order is binding.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace Varnix::PF::External {

// Argument of Connect; the caller fills all but SessionId.
struct ConnectInfo {
    std::string Address;    // controller address (IPv4 text); empty is refused
    std::string Family;     // controller family as the caller knows it
    std::string HWSKU;      // hardware SKU; exactly "PLCSIM" marks a simulator, which takes no login
    std::string BoardHWID;  // board hardware id
    std::string UserName;   // user of the access handshake
    std::string Password;   // clear text; only a digest of it leaves the library
    std::string SessionId;  // out: the controller's session id after a successful connect
};

// Options of Connect.
struct ConnectOption {
    std::int16_t ConnectTimeout = 0;  // not used: Connect waits up to 10 s for TCP and 15 s for the TLS handshake
    bool Redundancy = false;          // also follow the controller's redundancy role
};

// Argument of Subscribe.
struct SubscribeInfo {
    bool IsHMIMode = false;       // subscribe in HMI mode (mode 4); also changes how names are split
    std::string TopicId;          // out: the subscription's identity, as the data callback and UnSubscribe see it
    std::int32_t Mode = 0;        // subscription mode sent when IsHMIMode is false
    std::int32_t CycleValue = 0;  // cycle in ms; raised to 5000 afterwards outside HMI mode when below
    bool IsNotify = false;
    bool IsBigEndian = false;  // byte order of raw values
    std::map<std::string, std::uint8_t> AlignInfo;
    std::vector<std::vector<std::string>> VariableNames;  // the variables, in groups
    std::vector<std::string> Reserved;                    // not read by the library
};

// Argument of SubscribeDiag: of the subscription fields only TopicId is used (out: the diagnosis
// subscription's callback name).
struct DiagSubscribeInfo : SubscribeInfo {
    std::int32_t Language = 0;  // non-zero: English texts; zero: Chinese texts
};

// One value crossing the interface: an item of a write, or of a data callback.
//
// The bytes of Value are not the same both ways. Numbers are little-endian either way (unless the subscription asked
// for big-endian raw values). A value delivered to a data callback is the variable's raw bytes: in a subscription
// outside HMI mode, a "STRING" arrives as its characters alone, with no length and no terminator (the empty text as one
// byte 0), or, where the controller's subscribe reply gives the variable a size, as that many bytes as stored; in an
// HMI-mode subscription to a controller of model version 11 or later (the object's image), a "STRING" arrives as the
// controller holds it, a block of 256 bytes: 0xFE (the 254 characters it can hold), the length n, the n characters, and
// the rest of the block; a "WSTRING" arrives there typed "ARRAY_BYTE", as the bytes the controller holds. A value that
// the controller cannot read arrives with the type "?" and no bytes. A value written with SetValues is encoded for its
// DataType: a "STRING" is a 4-byte length (little-endian) and the characters, no terminator; SetValues refuses a
// "STRING" whose length does not count exactly the bytes after it.
struct AttributeInfo {
    std::string Name;  // written: the variable, qualified with "::" where needed; delivered: the attribute
    std::vector<std::uint8_t> Value;  // the value's bytes
    std::string DataType;             // the value's type name, for example "STRING" or "vector<uint8_t>"
};

// One decoded diagnosis record.
struct DiagText {
    std::string Time;         // local date-time text of the record
    std::string Description;  // event description, its placeholders filled with the record's parameters
    std::string Help;         // event help text
    std::uint16_t EventNo = 0;
    std::uint16_t RecordWord4 = 0;
    std::uint16_t RecordWord2 = 0;  // bits 0-1 only
    std::int64_t RecordValue16 = 0;
    std::uint8_t RecordByte1 = 0;
};

// Why the subscription-change callback is called.
enum eSubChangeState : std::int32_t {
    Variable = 0,    // the controller changed subscribed topics; items are callback names
    PLCState = 1,    // the execution state changed; the item is "Run" or "Stop"
    Redundancy = 2,  // the redundancy role changed; the item is "Active" or "Backup"
};

}  // namespace Varnix::PF::External
