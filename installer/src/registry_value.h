// A registry value as the installer reads it: its type and its bytes, whole, whatever their length.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "zv/win/registry.h"

struct StoredValue {
    uint32_t type = 0;
    std::vector<uint8_t> data;
    bool operator==(const StoredValue&) const = default;
};

// How the read of a value ended: read whole; missing, the value or its key; or standing but not to be read.
enum class ValueRead { Read, Missing, Unreadable };

ValueRead ReadStoredValue(zv::win::RootKey root, const std::string& key, const std::string& name, StoredValue& value);
// A value's text, up to its terminating zero.
std::string TextOf(const StoredValue& value);
