/*
 * Keeps service records as registry keys below one fixed path in the local machine hive. No
 * program is launched here: starting and stopping flip a stored Running value. A readable Start
 * value is what makes a key count as a service, so the public functions that act on an existing
 * service test it first. Deleting a running service merely sets DeletePending, and StopService
 * later removes the key.
 */
#include "zv/win/service.h"

#include "zv/win/error.h"
#include "zv/win/registry.h"

namespace zv::win {
namespace {

constexpr std::string_view kServicesKey = "System\\CurrentControlSet\\Services\\";

// The number is stored in the machine's own byte order. Another type, or data longer than four
// bytes, counts as absent.
std::optional<uint32_t> ReadDword(const std::string& key, std::string_view name) {
    uint32_t v = 0, type = 0;
    size_t size = sizeof v;
    if (RegQueryValue(RootKey::LocalMachine, key, name, &type, &v, &size) != kErrorSuccess || type != kRegDword)
        return std::nullopt;
    return v;
}

// Asks for the size, then reads into a buffer of that length. One closing zero is dropped, the one
// that Text adds; a missing value gives empty text.
std::string ReadText(const std::string& key, std::string_view name) {
    size_t size = 0;
    if (RegQueryValue(RootKey::LocalMachine, key, name, nullptr, nullptr, &size) != kErrorSuccess) return {};
    std::string text(size, '\0');
    RegQueryValue(RootKey::LocalMachine, key, name, nullptr, text.data(), &size);
    if (!text.empty() && text.back() == '\0') text.pop_back();
    return text;
}

// RegSetValue does not create keys, so this works only for a service that already exists.
uint32_t WriteDword(const std::string& key, std::string_view name, uint32_t v) {
    return RegSetValue(RootKey::LocalMachine, key, name, kRegDword, &v, sizeof v);
}

RegValueWrite Text(const std::string& key, std::string_view name, std::string_view text) {
    // The terminator is part of the stored data: "abc" takes four bytes.
    std::string data(text);
    data.push_back('\0');
    return {key, std::string(name), kRegSz, std::move(data)};
}

RegValueWrite Dword(const std::string& key, std::string_view name, uint32_t v) {
    return {key, std::string(name), kRegDword, std::string(reinterpret_cast<const char*>(&v), sizeof v)};
}

bool Exists(const std::string& key) { return ReadDword(key, "Start").has_value(); }

}  // namespace

std::string ServiceKey(std::string_view name) { return std::string(kServicesKey) + std::string(name); }

uint32_t CreateService(std::string_view name, std::string_view displayName, std::string_view imagePath,
                       uint32_t startType) {
    std::string key = ServiceKey(name);
    // A backslash would nest the service below another key, where ListServices, which looks one
    // level deep, would not find it.
    if (name.empty() || name.find('\\') != std::string_view::npos) return kErrorInvalidParameter;
    if (Exists(key)) return kErrorServiceExists;
    // All values go out in one write, so a failure cannot leave a service with some of them
    // missing.
    return RegWriteTogether(
        RootKey::LocalMachine, {key},
        {Text(key, "DisplayName", displayName), Text(key, "ImagePath", imagePath),
         Text(key, "ObjectName", "LocalSystem"), Dword(key, "Running", 0), Dword(key, "Start", startType)});
}

uint32_t StartService(std::string_view name) {
    std::string key = ServiceKey(name);
    if (!Exists(key)) return kErrorServiceDoesNotExist;
    return WriteDword(key, "Running", 1);
}

uint32_t StopService(std::string_view name) {
    std::string key = ServiceKey(name);
    if (!Exists(key)) return kErrorServiceDoesNotExist;
    // Tested before DeletePending, so a service that is not running reports that and is not
    // removed here.
    if (ReadDword(key, "Running").value_or(0) == 0) return kErrorServiceNotActive;
    if (ReadDword(key, "DeletePending").value_or(0) != 0) return RegDeleteTree(RootKey::LocalMachine, key);
    return WriteDword(key, "Running", 0);
}

uint32_t DeleteService(std::string_view name) {
    std::string key = ServiceKey(name);
    if (!Exists(key)) return kErrorServiceDoesNotExist;
    // The key has to stay while the service runs, so that it can still be queried and stopped.
    if (ReadDword(key, "Running").value_or(0) != 0) return WriteDword(key, "DeletePending", 1);
    return RegDeleteTree(RootKey::LocalMachine, key);
}

std::optional<ServiceStatus> QueryService(std::string_view name) {
    std::string key = ServiceKey(name);
    auto start = ReadDword(key, "Start");
    // Start decides whether there is a service at all. Other values may be missing and then read
    // as empty text or false.
    if (!start) return std::nullopt;
    ServiceStatus s;
    s.displayName = ReadText(key, "DisplayName");
    s.imagePath = ReadText(key, "ImagePath");
    s.startType = *start;
    s.account = ReadText(key, "ObjectName");
    s.description = ReadText(key, "Description");
    s.running = ReadDword(key, "Running").value_or(0) != 0;
    s.deletePending = ReadDword(key, "DeletePending").value_or(0) != 0;
    return s;
}

std::vector<std::string> ListServices() {
    std::vector<std::string> names;
    const std::string services(kServicesKey.substr(0, kServicesKey.size() - 1));
    std::string name;
    // Any error ends the loop, so a missing parent key gives an empty list. The lock is released
    // between calls, so changes made meanwhile can shift the indexes.
    for (uint32_t i = 0; RegEnumKey(RootKey::LocalMachine, services, i, &name) == kErrorSuccess; ++i)
        if (Exists(ServiceKey(name))) names.push_back(name);
    return names;
}

}  // namespace zv::win
