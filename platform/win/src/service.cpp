#include "zv/win/service.h"

#include "zv/win/error.h"
#include "zv/win/registry.h"

namespace zv::win {
namespace {

constexpr std::string_view kServicesKey = "System\\CurrentControlSet\\Services\\";

std::string KeyOf(std::string_view name) { return std::string(kServicesKey) + std::string(name); }

std::optional<uint32_t> ReadDword(const std::string& key, std::string_view name) {
    uint32_t v = 0, type = 0;
    size_t size = sizeof v;
    if (RegQueryValue(RootKey::LocalMachine, key, name, &type, &v, &size) != kErrorSuccess || type != kRegDword)
        return std::nullopt;
    return v;
}

std::string ReadText(const std::string& key, std::string_view name) {
    size_t size = 0;
    if (RegQueryValue(RootKey::LocalMachine, key, name, nullptr, nullptr, &size) != kErrorSuccess) return {};
    std::string text(size, '\0');
    RegQueryValue(RootKey::LocalMachine, key, name, nullptr, text.data(), &size);
    if (!text.empty() && text.back() == '\0') text.pop_back();
    return text;
}

uint32_t WriteDword(const std::string& key, std::string_view name, uint32_t v) {
    return RegSetValue(RootKey::LocalMachine, key, name, kRegDword, &v, sizeof v);
}

uint32_t WriteText(const std::string& key, std::string_view name, std::string_view text) {
    std::string data(text);
    return RegSetValue(RootKey::LocalMachine, key, name, kRegSz, data.c_str(), data.size() + 1);
}

bool Exists(const std::string& key) { return ReadDword(key, "Start").has_value(); }

}  // namespace

uint32_t CreateService(std::string_view name, std::string_view displayName, std::string_view imagePath,
                       uint32_t startType) {
    std::string key = KeyOf(name);
    if (name.empty() || name.find('\\') != std::string_view::npos) return kErrorInvalidParameter;
    if (Exists(key)) return kErrorServiceExists;
    uint32_t rc = RegCreateKey(RootKey::LocalMachine, key);
    if (rc == kErrorSuccess) rc = WriteText(key, "DisplayName", displayName);
    if (rc == kErrorSuccess) rc = WriteText(key, "ImagePath", imagePath);
    if (rc == kErrorSuccess) rc = WriteText(key, "ObjectName", "LocalSystem");
    if (rc == kErrorSuccess) rc = WriteDword(key, "Running", 0);
    if (rc == kErrorSuccess) rc = WriteDword(key, "Start", startType);
    return rc;
}

uint32_t StartService(std::string_view name) {
    std::string key = KeyOf(name);
    if (!Exists(key)) return kErrorServiceDoesNotExist;
    return WriteDword(key, "Running", 1);
}

uint32_t StopService(std::string_view name) {
    std::string key = KeyOf(name);
    if (!Exists(key)) return kErrorServiceDoesNotExist;
    if (ReadDword(key, "Running").value_or(0) == 0) return kErrorServiceNotActive;
    if (ReadDword(key, "DeletePending").value_or(0) != 0) return RegDeleteKey(RootKey::LocalMachine, key);
    return WriteDword(key, "Running", 0);
}

uint32_t DeleteService(std::string_view name) {
    std::string key = KeyOf(name);
    if (!Exists(key)) return kErrorServiceDoesNotExist;
    if (ReadDword(key, "Running").value_or(0) != 0) return WriteDword(key, "DeletePending", 1);
    return RegDeleteKey(RootKey::LocalMachine, key);
}

std::optional<ServiceStatus> QueryService(std::string_view name) {
    std::string key = KeyOf(name);
    auto start = ReadDword(key, "Start");
    if (!start) return std::nullopt;
    ServiceStatus s;
    s.displayName = ReadText(key, "DisplayName");
    s.imagePath = ReadText(key, "ImagePath");
    s.startType = *start;
    s.running = ReadDword(key, "Running").value_or(0) != 0;
    s.deletePending = ReadDword(key, "DeletePending").value_or(0) != 0;
    return s;
}

}  // namespace zv::win
