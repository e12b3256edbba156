#pragma once
// The context that travels with every walk and into every accessor.

#include <cstdint>
#include <memory>

namespace Varnix::PF::Utility {
class FileBase;
}

namespace Varnix::PF::Serializer {

class ReadBudget;

// Walk modes. Any value other than these acts as normal.
inline constexpr std::int32_t kModeNormal = 0;
inline constexpr std::int32_t kModeJson = 1;           // set by the JSON converter; reads and writes as normal
inline constexpr std::int32_t kModeWriteDefaults = 3;  // getters write their own default value
inline constexpr std::int32_t kModeNoRam = 4;          // ATTRIBUTENoRam: setters stream what they read into `file`

// Copies share `file`; the last copy to go destroys it. Copies also share `budget` (ReadBudget.h), which
// the caller owns; without one, readers charge nothing.
struct Context {
    std::int32_t mode = kModeNormal;
    std::int32_t reserved1 = 0;
    std::int32_t reserved2 = 0;
    std::shared_ptr<Varnix::PF::Utility::FileBase> file;
    ReadBudget* budget = nullptr;
};

}  // namespace Varnix::PF::Serializer
