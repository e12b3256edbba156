/*
 * Copies text and renders bytes as hex into caller-sized buffers, each function recording its call
 * before it checks its arguments, so that refused calls are recorded too.
 */
#include "hostdrv/WyxCommon.h"

#include <cstring>

#include "hostdrv/HostRecorder.h"

namespace wyxcommon {

char* Safe_StrNCopy(char* destination, const char* source, std::size_t size) {
    HostDrv::Record(HostDrv::Call("wyxcommon::Safe_StrNCopy", nullptr, nullptr, static_cast<std::int64_t>(size)));
    if (destination == nullptr || size == 0) {
        return destination;
    }
    // Capping at size - 1 keeps room for the terminator: "abcdef" with size 4 copies 3 characters.
    const std::size_t length = source == nullptr ? 0 : ::strnlen(source, size - 1);
    std::memcpy(destination, source == nullptr ? "" : source, length);
    destination[length] = '\0';
    return destination;
}

std::int32_t HexDumpBuf(const unsigned char* bytes, std::int32_t count, char* text, std::int32_t* size) {
    HostDrv::Record(HostDrv::Call("wyxcommon::HexDumpBuf", nullptr, nullptr, size == nullptr ? -1 : *size));
    if (text == nullptr || size == nullptr || *size <= 0 || (bytes == nullptr && count > 0)) {
        return -1;
    }
    static constexpr char kDigits[] = "0123456789ABCDEF";
    const std::int32_t room = *size - 1;  // the terminator
    std::int32_t length = 0;
    for (std::int32_t i = 0; i < count; ++i) {
        // Only whole bytes are written: with room 5 the second byte fits (2 + 3), while a third
        // would need 8.
        const std::int32_t need = i == 0 ? 2 : 3;
        if (length + need > room) {
            break;
        }
        if (i != 0) {
            text[length++] = ' ';
        }
        text[length++] = kDigits[bytes[i] >> 4];
        text[length++] = kDigits[bytes[i] & 0x0F];
    }
    // On return *size is the text's length without the terminator, no longer the capacity.
    text[length] = '\0';
    *size = length;
    return 0;
}

}  // namespace wyxcommon
