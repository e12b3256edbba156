/*
 * Moves a fixed-size part from the stream into the file and tells apart a failed stream, a short
 * read and a failed append.
 */
#include "NoRamForward.h"

#include "common/FileBase.h"

namespace Varnix::PF::Serializer {

NoRamStep ForwardToFile(IBuffer& buffer, Varnix::PF::Utility::FileBase& file, void* scratch, std::uint32_t length) {
    const std::int64_t read = buffer.Get(scratch, static_cast<std::int32_t>(length));
    if (read < 0) return {NoRamStep::kBufferFailed, read};
    if (read != static_cast<std::int64_t>(length)) return {NoRamStep::kShortRead, read};
    // Reached only with all `length` bytes in scratch. They stay there, so a caller can still use
    // the value, as MapCodec does with its count.
    if (!AppendToFile(file, scratch, length)) return {NoRamStep::kFileFailed, read};
    return {NoRamStep::kDone, read};
}

bool AppendToFile(Varnix::PF::Utility::FileBase& file, const void* bytes, std::uint32_t length) {
    return file.WriteBinaryFile(static_cast<const std::uint8_t*>(bytes), length);
}

bool FlushFile(Varnix::PF::Utility::FileBase& file) { return file.Flush(); }

}  // namespace Varnix::PF::Serializer
