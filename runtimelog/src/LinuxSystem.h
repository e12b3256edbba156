// What the log library takes from the operating system beyond the standard library.
#pragma once

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <optional>
#include <string>

struct stat;

namespace PF::Utils::LOG {

// Full path of the running program's executable; empty when it cannot be read. Once the file has been replaced or
// removed, the system gives its former path followed by " (deleted)".
std::string ExecutablePath();
// The last part of the program's path as the library loaded, taken then (LibraryLifetime) and kept: the name of the
// log, its copies and its lock stay the program's whatever becomes of its file.
const std::string& ProgramFileName();

// What an error number means, as strerror gives it in the C locale. strerror translates it through the C library's
// message catalogs, whose locks a child forked without exec finds held for good where another thread of its parent
// held them at the fork (setting the locale, say): this takes no lock.
std::string ErrorText(int error);

// Local calendar time of `seconds` since 1970 in the process's zone (TimeZone.h); false when it cannot be converted.
bool LocalCalendar(std::int64_t seconds, std::tm& calendar);

// Opens `path` for appending, creating a missing file, as a stream that writes straight through. It never waits (for
// a pipe's reader, a device) and follows no link at the path: null unless a regular file with no other name (no
// second hard link) stands there.
std::FILE* OpenRegularFileToAppend(const std::string& path);
// Which file a name or an open stream stands for.
struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;

    bool operator==(const FileIdentity&) const = default;
};
// What stands at `path` itself (a link there is not followed); none when nothing can be found there.
std::optional<FileIdentity> IdentityAtPath(const std::string& path);
// The open file's identity; none without a file or when it cannot be read.
std::optional<FileIdentity> IdentityOf(std::FILE* file);
// The identity a file's status gives.
FileIdentity IdentityOfStatus(const struct stat& status);
// The size of the open file (not of whatever stands at its path now); none without a file or when it cannot be read.
std::optional<std::uint64_t> SizeOfOpenFile(std::FILE* file);
// The same, 0 without a file or when it cannot be read.
std::uint64_t GetFileSize(std::FILE* file);
// Cuts the open file back to `size` bytes when it is longer; it never makes a file longer. Gives how many bytes past
// `size` it still holds: 0 once cut or when it was no longer, more when the cut failed (errno tells why); none when
// its size cannot be read (nothing is cut then).
std::optional<std::uint64_t> CutFileBack(std::FILE* file, std::uint64_t size);

// The byte at `offset` of the open file, read through `path` (the stream only writes) while that name still holds it;
// none when the file holds no such byte or cannot be read there.
std::optional<char> ByteAt(std::FILE* file, const std::string& path, std::uint64_t offset);
// Where the last write through the open stream, which appends, ended; none without a file or when it cannot be read.
std::optional<std::uint64_t> EndOfLastWrite(std::FILE* file);
// Returns once no write into the open file that another process began is under way: the system lets an empty write
// through only after such a write has ended (on the usual local file systems; others let it through at once).
void AwaitWritesUnderWay(std::FILE* file);

}  // namespace PF::Utils::LOG
