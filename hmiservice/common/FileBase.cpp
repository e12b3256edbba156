#include "common/FileBase.h"

#include "common/LogStatement.h"

namespace Varnix::PF::Utility {

FileBase::FileBase(std::string path)
    : m_name(std::move(path)), m_file(m_name, std::ios::binary | std::ios::out | std::ios::trunc) {}

FileBase::~FileBase() = default;

bool FileBase::WriteBinaryFile(const std::uint8_t* data, std::uint32_t length) {
    if (!m_file.is_open() || m_error) {
        return false;
    }
    m_file.write(reinterpret_cast<const char*>(data), length);
    if (!m_file) {
        m_error = true;
        return false;
    }
    return true;
}

bool FileBase::Flush() {
    if (!m_file.is_open() || m_error) {
        return false;
    }
    ZV_LOG(Debug, "Varnix::PF::Utility::FileBase::Flush", "file save flush. name:", m_name);
    // The outcome of the flush is not examined: a later write reports a broken file.
    m_file.flush();
    return true;
}

}  // namespace Varnix::PF::Utility
