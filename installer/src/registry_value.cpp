/*
 * Reads a registry value whole, asking its size first and its bytes next, and gives those bytes as
 * text.
 */
#include "registry_value.h"

#include <algorithm>

#include "zv/win/error.h"

ValueRead ReadStoredValue(zv::win::RootKey root, const std::string& key, const std::string& name, StoredValue& value) {
    size_t size = 0;
    uint32_t result = zv::win::RegQueryValue(root, key, name, &value.type, nullptr, &size);
    // A value that grew since its size was asked is asked again with its new size.
    while (result == zv::win::kErrorSuccess || result == zv::win::kErrorMoreData) {
        value.data.resize(size);
        result = zv::win::RegQueryValue(root, key, name, &value.type, value.data.data(), &size);
        if (result == zv::win::kErrorSuccess) {
            // A value that shrank between the two queries leaves spare bytes at the end, which go
            // here.
            value.data.resize(size);
            return ValueRead::Read;
        }
    }
    return result == zv::win::kErrorFileNotFound ? ValueRead::Missing : ValueRead::Unreadable;
}

std::string TextOf(const StoredValue& value) {
    // Where no zero stands in the data, all of it is the text.
    return std::string(value.data.begin(), std::find(value.data.begin(), value.data.end(), 0));
}
