#include "ShmArchiver.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <mutex>
#include <new>
#include <system_error>

#include "LinuxSystem.h"
#include "LogConfig.h"
#include "LogStateManager.h"
#include "RingBlocks.h"
#include "RingHead.h"

namespace PF::Utils::LOG {

namespace {

constexpr auto kCyclePeriod = std::chrono::milliseconds(100);
constexpr char kScrambleKey = static_cast<char>(0xA5);
constexpr int kDefaultRollLimit = 10;
constexpr int kDefaultReaderInterval = 200;
constexpr int kMaxRollIndex = 20;
constexpr int kRollAttempts = 3;
constexpr const char* kDisablingLogDir = "/usb/log";

std::string RolledName(const std::string& path, int index) {
    return index == 0 ? path : path + "_" + std::to_string(index);
}

// True when the path's status can be read.
bool PathExists(const std::string& path) {
    std::error_code error;
    return std::filesystem::status(path, error).type() != std::filesystem::file_type::not_found && !error;
}

std::string LastPathComponent(const std::string& path) {
    std::size_t cut = path.find_last_of('\\');
    if (cut == std::string::npos) {
        cut = path.find_last_of('/');
    }
    return cut == std::string::npos ? path : path.substr(cut + 1);
}

std::mutex& HolderMutex() {
    static std::mutex mutex;
    return mutex;
}

}  // namespace

std::shared_ptr<ShmArchiver>& ShmArchiverHolder() {
    static std::shared_ptr<ShmArchiver> holder;
    return holder;
}

std::shared_ptr<ShmArchiver> GetShmArchiver() {
    std::lock_guard lock(HolderMutex());
    std::shared_ptr<ShmArchiver>& holder = ShmArchiverHolder();
    if (!holder) {
        holder = std::make_shared<ShmArchiver>();
    }
    return holder;
}

int ScrambleBytes(char* bytes, int length) {
    if (length < 1) {
        return 0;
    }
    for (int i = 0; i < length; ++i) {
        bytes[i] = static_cast<char>(bytes[i] ^ kScrambleKey);
    }
    return length;
}

int WriteChunk(char* bytes, int length, std::FILE*& file) {
    if (length == 0) {
        return 0;
    }
    ScrambleBytes(bytes, length);
    std::fwrite(bytes, 1, static_cast<std::size_t>(length), file);
    std::fflush(file);
    return length;
}

void CreateLogDirectory(const std::string& directory) {
    std::error_code error;
    const bool exists = std::filesystem::exists(directory, error);
    if (error) {
        throw std::filesystem::filesystem_error("exists", directory, error);
    }
    if (!exists && !std::filesystem::create_directories(directory, error) && error) {
        throw std::filesystem::filesystem_error("create_directories", directory, error);
    }
}

void CloseFile(std::FILE*& file) {
    if (file != nullptr) {
        std::fflush(file);
        std::fclose(file);
        file = nullptr;
    }
}

std::uint64_t GetFileSize(const std::string& path) {
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(path, error);
    return error ? 0 : static_cast<std::uint64_t>(size);
}

int FindRollIndex(const std::string& path) {
    for (int i = 0; i < kMaxRollIndex; ++i) {
        if (!PathExists(RolledName(path, i))) {
            return i <= 1 ? 0 : i - 1;
        }
    }
    return kMaxRollIndex;
}

bool RollFiles(const std::string& path, int& rollCount, int rollLimit) {
    if (rollCount >= rollLimit) {
        std::remove(RolledName(path, rollLimit == 1 ? 0 : rollCount - 1).c_str());
        --rollCount;
    }
    int renameError = 0;
    for (int k = rollCount; k >= 1; --k) {
        if (std::rename(RolledName(path, k - 1).c_str(), RolledName(path, k).c_str()) != 0) {
            renameError = errno;
        }
    }
    if (renameError != 0) {
        std::cerr << "Rename Fail errno msg: " << std::strerror(renameError) << std::endl;
    }
    return true;
}

ShmArchiver::~ShmArchiver() {
    Stop();
    UnmapSharedRing();
    CloseFile(m_file);
}

void ShmArchiver::SetLogDir(const std::string& directory) { m_logDir = directory; }

std::string ShmArchiver::GetLogDir() { return m_logDir; }

bool ShmArchiver::Init() {
    m_programFileName = LastPathComponent(ExecutablePath());
    auto& keys = ConfigKeyMap();
    m_readerInterval = LeadingNumber(keys["readerInterval"]);
    if (m_readerInterval == 0) {
        m_readerInterval = kDefaultReaderInterval;
    }
    if (m_logDir.empty()) {
        m_logDir = ".";
    }
    CreateLogDirectory(m_logDir);
    m_filePath = IsUPEnvironment() ? m_logDir + "/" + m_programFileName + ".log" : m_logDir + "/RUNTIME.data";
    m_rollLimit = LeadingNumber(keys["maxFileRollNumber"]);
    if (m_rollLimit < 1) {
        m_rollLimit = kDefaultRollLimit;
    }
    if (!m_running.load()) {
        m_file = nullptr;
    }
    return true;
}

void ShmArchiver::Start() {
    if (m_running.load()) {
        return;
    }
    m_buffer.reset(new (std::nothrow) char[kReadBufferLength]);
    m_running.exchange(true);
    m_worker = std::thread(&ShmArchiver::Run, this);
}

void ShmArchiver::Stop() {
    if (!m_running.exchange(false)) {
        return;
    }
    if (m_worker.joinable()) {
        if (m_worker.get_id() == std::this_thread::get_id()) {
            throw std::system_error(std::make_error_code(std::errc::resource_deadlock_would_occur));
        }
        m_worker.join();
    }
    CloseFile(m_file);
    m_buffer.reset();
}

std::uint64_t ShmArchiver::RollOver(int& rollCount) {
    CloseFile(m_file);
    ++rollCount;
    std::uint64_t size = 0;
    for (int attempt = 0; attempt < kRollAttempts; ++attempt) {
        RollFiles(m_filePath, rollCount, m_rollLimit);
        m_file = std::fopen(m_filePath.c_str(), "ab");
        size = GetFileSize(m_filePath);
        if (size == 0) {
            break;
        }
        std::cerr << "Roll File Create New File Get file size not equal 0" << std::endl;
        CloseFile(m_file);
    }
    return size;
}

void ShmArchiver::WriteToFile(char* bytes, std::uint32_t length, std::uint64_t& size) {
    if (IsUPEnvironment()) {
        std::fwrite(bytes, 1, length, m_file);
        std::fflush(m_file);
    } else {
        WriteChunk(bytes, static_cast<int>(length), m_file);
    }
    size += length;
}

int ShmArchiver::Run() {
    if (!m_buffer) {
        std::cerr << "Buffer Null" << std::endl;
        return 1;
    }
    m_file = std::fopen(m_filePath.c_str(), "ab");
    if (m_file == nullptr) {
        std::cerr << "file open fail" << std::endl;
        return 1;
    }
    std::uint64_t size = GetFileSize(m_filePath);
    int rollCount = std::min(FindRollIndex(m_filePath), m_rollLimit - 1);
    while (m_running.load()) {
        std::this_thread::sleep_for(kCyclePeriod);
        RingHead* ring = RingHead::GetInstance();
        if (ring == nullptr) {
            continue;
        }
        const int read = ring->Dequeue(m_buffer.get(), kReadBufferLength);
        if (read <= 0) {
            continue;
        }
        const auto n = static_cast<std::uint32_t>(read);
        if (n > kReadBufferLength) {
            std::cerr << "Dequeue size greater READ_BUFFER_LENGTH" << std::endl;
            continue;
        }
        if (size + n >= kRollFileBytes) {
            size = RollOver(rollCount);
            if (m_file != nullptr) {
                WriteToFile(m_buffer.get(), n, size);
            }
            continue;
        }
        if (!PathExists(m_filePath)) {
            CloseFile(m_file);
            if (m_logDir == kDisablingLogDir) {
                LogStateManager::GetInstance()->Disable();
                return 0;
            }
            m_file = std::fopen(m_filePath.c_str(), "ab");
            size = GetFileSize(m_filePath);
            if (size != 0) {
                std::cerr << "new create file size not equal 0" << std::endl;
                CloseFile(m_file);
            }
        }
        if (m_file == nullptr) {
            continue;
        }
        WriteToFile(m_buffer.get(), n, size);
    }
    CloseFile(m_file);
    return 0;
}

}  // namespace PF::Utils::LOG
