// Service control manager. Services are kept in the registry under
// HKEY_LOCAL_MACHINE\System\CurrentControlSet\Services\<name> (ServiceKey) with their image path, start type,
// account and description, and whatever keys and values their programs keep there; starting and stopping record the
// state, no program is run (see README).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zv::win {

inline constexpr uint32_t kServiceAutoStart = 2;
inline constexpr uint32_t kServiceDemandStart = 3;

struct ServiceStatus {
    std::string displayName;
    std::string imagePath;
    uint32_t startType = 0;
    std::string account;      // the account it runs under
    std::string description;  // empty where it has none
    bool running = false;
    bool deletePending = false;
};

// The registry key (under HKEY_LOCAL_MACHINE) that holds the service's settings.
std::string ServiceKey(std::string_view name);

// Results are Windows error codes (kErrorServiceExists, kErrorServiceDoesNotExist, ...).
// Makes the service, running under LocalSystem, in one write: a kill leaves all of it or none.
uint32_t CreateService(std::string_view name, std::string_view displayName, std::string_view imagePath,
                       uint32_t startType);
uint32_t StartService(std::string_view name);
uint32_t StopService(std::string_view name);
// Marks the service for deletion; it goes once it is stopped, its key with everything in it.
uint32_t DeleteService(std::string_view name);
std::optional<ServiceStatus> QueryService(std::string_view name);
// The names of the services that stand, as their keys spell them.
std::vector<std::string> ListServices();

}  // namespace zv::win
