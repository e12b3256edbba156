// The install log "installlog.txt": lines "[error][" or "[info][", the local time as
// "%Y-%m-%d %H:%M", "]:", the text and CR LF, stored in code page 936.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

#include "zv/win/held_folder.h"

class InstallLogFile {
public:
    InstallLogFile() = default;
    InstallLogFile(const InstallLogFile&) = delete;
    InstallLogFile& operator=(const InstallLogFile&) = delete;
    ~InstallLogFile() { Close(); }

    // Opens the file (Windows form), emptying it or appending, made where missing: where this installer holds its
    // folder as an install folder, the installer's store records the new file as the product's log before it stands
    // at its name, and a file whose record cannot be written is not made. Its folder is reached a level at a time
    // from "/" and never through a link, but that of a drive letter's folder, and it and every level above it must
    // pass the runs' check that no other user can change them (zv::win::ReachGuardedFolder); only a plain file is
    // written. A file that cannot be opened leaves the log closed and its lines are lost. Lines held back
    // (HoldBack) stay held back in the file opened.
    bool Open(const std::string& path, bool truncate);
    // The same of the file at the name in a held folder.
    bool Open(const zv::win::HeldFolder& folder, std::string_view name, bool truncate);
    bool IsOpen() const { return file_ != nullptr; }
    // Closes the file; lines held back are dropped.
    void Close();
    // From now on lines are held back, not written, until Release: the open file keeps its bytes, and its times, until
    // a run begins there.
    void HoldBack();
    // Writes the lines held back, and every later line, into the file.
    void Release();
    // Writes bytes as they are (already in the file's code page).
    void WriteBytes(std::string_view bytes);
    // The open file's identity with every byte written so far in it; kind None when closed.
    zv::win::FileIdentity Identity();
    // Whether the file with this identity is one this log made: nothing stood at its name where the log opened it.
    bool Made(const zv::win::FileIdentity& identity) const;

private:
    void CloseFile();

    std::FILE* file_ = nullptr;
    bool heldBack_ = false;
    std::string heldLines_;
    zv::win::FileIdentity made_;  // of the file this log made last, while it is written
};

inline constexpr std::string_view kInstallLogName = "installlog.txt";  // in the install folder

inline constexpr std::string_view kLogError = "[error][";
inline constexpr std::string_view kLogInfo = "[info][";

// Current local time in the log's form; a test may fix it.
std::string LogTime();
void SetLogTimeForTesting(std::string fixed);

// One line in the file's code page: tag, time, "]:", text, ending.
std::string FormatLogLine(std::string_view tag, std::string_view text, std::string_view ending = "\r\n");

// One line into the install log of the install folder, opening the log when it is closed; while no install folder is
// known, only into a log that is open.
void WriteLogLine(std::string_view tag, std::string_view text);

// How the runs' own error lines are written: only while the log is open, never opening it.
void WriteErrorLineIfOpen(std::string_view text, std::string_view ending = "\r\n");
