#include "journal_record.h"

#include <charconv>
#include <cstdint>
#include <cstdio>

#include "zv/win/path.h"
#include "zv/win/private_folder.h"

namespace {

// A record line: kind, the fields, the length of the path and the path.
std::string Line(char kind, const std::string& fields, const std::string& path) {
    return std::string(1, kind) + ' ' + fields + std::to_string(path.size()) + ' ' + path + '\n';
}

class LineReader {
public:
    explicit LineReader(std::string_view text) : text_(text) {}

    bool AtEnd() const { return at_ >= text_.size(); }
    // The kind of the next line and the blank after it.
    bool Kind(char& kind) {
        if (at_ + 2 > text_.size() || text_[at_ + 1] != ' ') return false;
        kind = text_[at_];
        at_ += 2;
        return true;
    }
    bool Number(size_t& number) {
        auto [end, error] = std::from_chars(text_.data() + at_, text_.data() + text_.size(), number);
        return error == std::errc() && Blank(end);
    }
    bool Identity(zv::win::FileIdentity& identity) {
        const size_t blank = text_.find(' ', at_);
        if (blank == std::string_view::npos) return false;
        auto parsed = zv::win::ParseIdentity(text_.substr(at_, blank - at_));
        if (!parsed) return false;
        identity = *parsed;
        at_ = blank + 1;
        return true;
    }
    // The path's length, the path and the end of the line.
    bool Path(std::string& path) {
        size_t length = 0;
        if (!Number(length) || length >= text_.size() - at_ || text_[at_ + length] != '\n') return false;
        path = std::string(text_.substr(at_, length));
        at_ += length + 1;
        return true;
    }

private:
    bool Blank(const char* end) {
        if (end == text_.data() + text_.size() || *end != ' ') return false;
        at_ = static_cast<size_t>(end - text_.data()) + 1;
        return true;
    }

    std::string_view text_;
    size_t at_ = 0;
};

// One line of a record after its header into `record`; false at a line that is not whole or not known.
bool ReadLine(LineReader& reader, JournalRecord& record) {
    char kind = 0;
    if (!reader.Kind(kind)) return false;
    JournalEntry entry{kind};
    zv::win::FileIdentity identity;
    switch (kind) {
        case kCreated:
        case kShortcut:
        case kKeptByEntry:
            if (!reader.Path(entry.path)) return false;
            break;
        case kKept:
            if (!reader.Number(entry.backup) || !reader.Identity(entry.identity) || !reader.Path(entry.path))
                return false;
            break;
        case 'M':
            if (!reader.Identity(identity) || !reader.Path(entry.path)) return false;
            record.made[PathKey(entry.path)] = {entry.path, identity};
            return true;
        default:
            return false;
    }
    record.Add(std::move(entry));
    return true;
}

// A name for the folder of one install folder's record: the FNV-1a hash of its key.
std::string FolderName(const std::string& installDir) {
    uint64_t hash = 14695981039346656037ull;
    for (unsigned char c : PathKey(installDir)) hash = (hash ^ c) * 1099511628211ull;
    char name[17];
    std::snprintf(name, sizeof name, "%016llx", static_cast<unsigned long long>(hash));
    return name;
}

}  // namespace

void JournalRecord::Add(JournalEntry entry) {
    if (entry.kind == kKeptByEntry)
        for (auto kept = entries.rbegin(); kept != entries.rend(); ++kept)
            if (kept->kind == kKept && PathKey(kept->path) == PathKey(entry.path)) {
                kept->kind = kKeptByEntry;
                return;
            }
    entries.push_back(std::move(entry));
}

std::string PathKey(const std::string& path) {
    std::string key = zv::win::ToLinuxPath(path);
    while (key.size() > 1 && key.back() == '/') key.pop_back();
    return key;
}

bool IsBelowKey(const std::string& key, const std::string& folderKey) {
    return key.size() > folderKey.size() && key.compare(0, folderKey.size(), folderKey) == 0 &&
           key[folderKey.size()] == '/';
}

std::string WithBackslash(std::string folder) {
    if (!folder.empty() && folder.back() != '\\') folder += '\\';
    return folder;
}

std::string RecordHeader(const std::string& installDir, const std::string& productKey) {
    return Line('D', "", installDir) + Line('P', "", productKey);
}

std::string EntryLine(const JournalEntry& entry) {
    if (entry.kind != kKept) return Line(entry.kind, "", entry.path);
    return Line(entry.kind, std::to_string(entry.backup) + ' ' + zv::win::IdentityText(entry.identity) + ' ',
                entry.path);
}

std::string MadeLine(const MadeEntry& made) { return Line('M', zv::win::IdentityText(made.identity) + ' ', made.path); }

std::optional<JournalRecord> ParseRecord(std::string_view text) {
    LineReader reader(text);
    JournalRecord record;
    char kind = 0;
    if (!reader.Kind(kind) || kind != 'D' || !reader.Path(record.installDir) || !reader.Kind(kind) || kind != 'P' ||
        !reader.Path(record.productKey))
        return std::nullopt;
    while (!reader.AtEnd() && ReadLine(reader, record)) {
    }
    return record;
}

std::string RecordHome() {
    const std::string data = zv::win::ProgramDataFolder();
    return data.empty() ? std::string() : data + "\\" + kJournalHomeFolder;
}

std::string RecordFolder(const std::string& installDir) {
    const std::string home = RecordHome();
    return home.empty() ? home : home + "\\" + FolderName(installDir);
}

std::string RecordFile(const std::string& installDir) {
    const std::string folder = RecordFolder(installDir);
    return folder.empty() ? folder : folder + "\\" + kJournalFileName;
}

std::vector<std::string> SparedKeys(const std::string& installDir) {
    std::vector<std::string> keys;
    for (const char* name : {"installlog.txt", kJournalBackupFolder})
        keys.push_back(PathKey(WithBackslash(installDir) + name));
    return keys;
}

bool IsSparedKey(const std::vector<std::string>& spared, const std::string& key) {
    for (const auto& folder : spared)
        if (key == folder || IsBelowKey(key, folder)) return true;
    return false;
}

RecordState ReadRecordIn(const std::string& folder, std::string& text) {
    const std::string file = folder.empty() ? folder : folder + "\\" + kJournalFileName;
    if (file.empty() || zv::win::IdentityOf(file).kind == zv::win::EntryKind::None) return RecordState::Missing;
    if (!zv::win::IsPrivate(RecordHome()) || !zv::win::IsPrivate(folder) || !zv::win::IsPrivate(file))
        return RecordState::Unreadable;
    auto bytes = zv::win::ReadPlainFile(file, kRecordLimit);
    if (!bytes) return RecordState::Unreadable;
    text = std::move(*bytes);
    return RecordState::Read;
}

std::FILE* CreateRecordFile(const std::string& installDir, const std::string& productKey) {
    const std::string home = RecordHome();
    if (home.empty() || !zv::win::MakePrivateFolder(home) || !zv::win::MakePrivateFolder(RecordFolder(installDir)))
        return nullptr;
    std::FILE* f = zv::win::CreatePrivateFile(RecordFile(installDir));
    if (!f) return nullptr;
    const std::string header = RecordHeader(installDir, productKey);
    std::fwrite(header.data(), 1, header.size(), f);
    std::fflush(f);
    return f;
}
