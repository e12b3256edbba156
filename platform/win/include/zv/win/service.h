// Service control manager. Services are kept in the registry under
// HKEY_LOCAL_MACHINE\System\CurrentControlSet\Services\<name> with their image path and start
// type; starting and stopping record the state, no program is run (see README).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zv::win {

inline constexpr uint32_t kServiceAutoStart = 2;
inline constexpr uint32_t kServiceDemandStart = 3;

struct ServiceStatus {
    std::string displayName;
    std::string imagePath;
    uint32_t startType = 0;
    bool running = false;
    bool deletePending = false;
};

// Results are Windows error codes (kErrorServiceExists, kErrorServiceDoesNotExist, ...).
uint32_t CreateService(std::string_view name, std::string_view displayName, std::string_view imagePath,
                       uint32_t startType);
uint32_t StartService(std::string_view name);
uint32_t StopService(std::string_view name);
// Marks the service for deletion; it goes once it is stopped.
uint32_t DeleteService(std::string_view name);
std::optional<ServiceStatus> QueryService(std::string_view name);

}  // namespace zv::win
