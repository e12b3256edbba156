// Status values the plug-in reports to the host, and host texts read safely.
#pragma once

#include <cstdint>

namespace Mardel {

inline constexpr std::int32_t kDeviceNotConnected = 0;
inline constexpr std::int32_t kDeviceConnected = 1;

// The block holds the controller's value: the quality its values are handed over with.
inline constexpr std::int32_t kBlockGood = 0;
inline constexpr std::int32_t kBlockUnreadable = 1;
inline constexpr std::int32_t kBlockPending = 2;
inline constexpr std::int32_t kBlockPlcStopped = 3;
inline constexpr std::int32_t kBlockRefused = 9;

// A text of a host record; empty for a null pointer.
inline const char* OrEmpty(const char* text) { return text == nullptr ? "" : text; }

}  // namespace Mardel
