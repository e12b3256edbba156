/*
 * Keeps a last-error code for each thread and maps errno values to Windows error codes. Several
 * errno values share one code, so the mapping cannot be turned back, and a value without a case of
 * its own, such as EIO, comes out as kErrorInvalidParameter.
 */
#include "zv/win/error.h"

#include <cerrno>

namespace zv::win {
namespace {
thread_local uint32_t t_lastError = kErrorSuccess;
}

uint32_t GetLastError() { return t_lastError; }
void SetLastError(uint32_t code) { t_lastError = code; }

uint32_t ErrorFromErrno(int err) {
    switch (err) {
        case 0:
            return kErrorSuccess;
        case ENOENT:
            return kErrorFileNotFound;
        case ENOTDIR:
            return kErrorPathNotFound;
        case EACCES:
        case EPERM:
        case EROFS:
        case EISDIR:
            return kErrorAccessDenied;
        case EEXIST:
            return kErrorAlreadyExists;
        case ENOTEMPTY:
            return kErrorDirNotEmpty;
        case EBUSY:
        case ETXTBSY:
            return kErrorSharingViolation;
        case ENOSPC:
        case EDQUOT:
            return kErrorDiskFull;
        case EXDEV:
            return kErrorNotSameDevice;
        default:
            return kErrorInvalidParameter;
    }
}

}  // namespace zv::win
