#include "registry_way_back.h"

#include "quillset/install_helper.h"
#include "zv/win/error.h"
#include "zv/win/service.h"

namespace {

using zv::win::RootKey;

// Names of keys and values compare without regard to ASCII letter case, as the registry compares them.
std::string Folded(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

std::string ParentKey(const std::string& key) {
    const size_t cut = key.rfind('\\');
    return cut == std::string::npos ? std::string() : key.substr(0, cut);
}

// The value as it stands; none where it is missing or cannot be read.
std::optional<RegistryWayBack::Stored> ReadValue(RootKey root, const std::string& key, const std::string& name) {
    RegistryWayBack::Stored stored;
    size_t size = 0;
    uint32_t found = zv::win::RegQueryValue(root, key, name, &stored.type, nullptr, &size);
    // A value that grows between the two reads is read again.
    while (found == zv::win::kErrorSuccess || found == zv::win::kErrorMoreData) {
        stored.data.resize(size);
        found = zv::win::RegQueryValue(root, key, name, &stored.type, stored.data.data(), &size);
        if (found == zv::win::kErrorSuccess) {
            stored.data.resize(size);
            return stored;
        }
    }
    return std::nullopt;
}

}  // namespace

RegistryWayBack& RegistryWayBack::Instance() {
    static RegistryWayBack wayBack;
    return wayBack;
}

void RegistryWayBack::Begin() {
    Clear();
    holding_ = true;
}

void RegistryWayBack::Clear() {
    holding_ = false;
    values_.clear();
    madeKeys_.clear();
    madeServices_.clear();
    seen_.clear();
}

void RegistryWayBack::WillWrite(RootKey root, const std::string& key, const std::string& name) {
    if (!holding_ ||
        !seen_.insert(std::to_string(static_cast<int>(root)) + '\\' + Folded(key) + '\\' + Folded(name)).second)
        return;
    // The highest level that the write is to make, where the key does not stand yet.
    std::string made;
    for (std::string level = key; !level.empty() && !zv::win::RegKeyExists(root, level); level = ParentKey(level))
        made = level;
    if (!made.empty()) {
        madeKeys_.emplace_back(root, made);
        return;  // every value below it is the run's
    }
    values_.push_back({root, key, name, ReadValue(root, key, name)});
}

void RegistryWayBack::WillCreateService(const std::string& name) {
    if (holding_ && !zv::win::QueryService(name)) madeServices_.push_back(name);
}

bool RegistryWayBack::TakeBack() {
    if (!holding_) return true;
    CInstallHelper& helper = *CInstallHelper::Instance();
    bool back = true;
    for (const auto& service : madeServices_)
        if (zv::win::QueryService(service)) {
            helper.StopAndDeleteService(service);
            back = !zv::win::QueryService(service) && back;
        }
    for (auto value = values_.rbegin(); value != values_.rend(); ++value) {
        if (ReadValue(value->root, value->key, value->name) == value->was) continue;  // a write that did not happen
        const uint32_t result = value->was
                                    ? zv::win::RegSetValue(value->root, value->key, value->name, value->was->type,
                                                           value->was->data.data(), value->was->data.size())
                                    : zv::win::RegDeleteValue(value->root, value->key, value->name);
        back = result == zv::win::kErrorSuccess && back;
    }
    for (auto made = madeKeys_.rbegin(); made != madeKeys_.rend(); ++made) {
        helper.DeleteRegTree(made->second, made->first);
        back = !zv::win::RegKeyExists(made->first, made->second) && back;
    }
    Clear();
    return back;
}
