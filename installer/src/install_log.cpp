#include "quillset/install_log.h"

#include <ctime>

#include "quillset/globals.h"
#include "quillset/install_helper.h"
#include "zv/win/codepage.h"
#include "zv/win/file.h"

namespace {

std::string& FixedTime() {
    static std::string fixed;
    return fixed;
}

}  // namespace

bool InstallLogFile::Open(const std::string& path, bool truncate) {
    Close();
    file_ = zv::win::OpenFile(path, truncate ? "wb" : "ab");
    return file_ != nullptr;
}

void InstallLogFile::Close() {
    if (file_) std::fclose(file_);
    file_ = nullptr;
}

void InstallLogFile::WriteBytes(std::string_view bytes) {
    if (file_) std::fwrite(bytes.data(), 1, bytes.size(), file_);
}

std::string LogTime() {
    if (!FixedTime().empty()) return FixedTime();
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M", &local);
    return buf;
}

void SetLogTimeForTesting(std::string fixed) { FixedTime() = std::move(fixed); }

std::string FormatLogLine(std::string_view tag, std::string_view text, std::string_view ending) {
    std::string line(tag);
    line.append(LogTime()).append("]:").append(text).append(ending);
    return zv::win::Utf8ToCp936(line);
}

void WriteErrorLineIfOpen(std::string_view text, std::string_view ending) {
    if (InstallLog.IsOpen()) InstallLog.WriteBytes(FormatLogLine(kLogError, text, ending));
}

void WriteLogLine(std::string_view tag, std::string_view text) {
    if (!InstallLog.IsOpen()) InstallLog.Open(InstallDir + "installlog.txt", false);
    InstallLog.WriteBytes(FormatLogLine(tag, text));
}

void CInstallHelper::WriteErrorLog(std::string text) { WriteLogLine(kLogError, text); }

void CInstallHelper::WriteInfoLog(std::string text) { WriteLogLine(kLogInfo, text); }
