/*
 * Turns the journal of an install run into lines of text and reads such text back into a
 * JournalRecord. The writing functions share one form of line: a kind letter, the kind's own
 * fields, then a length and as many bytes. RecordReader takes the text in pieces of whatever size,
 * reads each line once it is whole and hands the record over at the end. The writer and the reader
 * of a kind must name the same fields in the same order, so a change to one needs the other. Paths
 * are compared by the keys that PathKey makes, not as they were written.
 */
#include "journal_record.h"

#include <sys/random.h>

#include <charconv>
#include <cstdio>

#include "zv/win/path.h"

namespace {

// These letters stand in the record's text, and ReadLine chooses by them, together with the kinds
// that entries carry themselves. A new one must differ from both groups, and a changed one makes
// records already written unreadable.
constexpr char kInstallDirLine = 'D';
constexpr char kProductKeyLine = 'P';
constexpr char kMadeLine = 'M';
constexpr char kDropLine = 'X';
constexpr char kEndedLine = 'E';
constexpr char kCopyingLine = 'K';
// A folder kept entry by entry, with the owner, mode and times it comes back with.
constexpr char kKeptByEntryLine = 'G';
// The registry's way back: a value that stood, one that was missing, what the run writes to a value, a key the run
// made, a service the run made (with its settings, and without them in a record of an earlier run), a value and a key
// the run deleted, a service the run deleted.
constexpr char kValueLine = 'R';
constexpr char kMissingValueLine = 'N';
constexpr char kWrittenLine = 'W';
constexpr char kMadeKeyLine = 'Y';
constexpr char kMadeServiceLine = 'V';
constexpr char kMadeServiceSettingsLine = 'Q';
constexpr char kRemovedValueLine = 'A';
constexpr char kRemovedKeyLine = 'Z';
constexpr char kRemovedServiceLine = 'U';

// A record line: kind, the fields, the length of the path and the path.
std::string Line(char kind, const std::string& fields, const std::string& path) {
    // For the folder "C:\App\" and no fields this gives "D 7 C:\App\" and a line end. The length
    // counts bytes, so a path may itself hold blanks or line ends and still be read back whole.
    return std::string(1, kind) + ' ' + fields + std::to_string(path.size()) + ' ' + path + '\n';
}

// A field of text with its length, which may hold any byte.
std::string TextField(std::string_view text) { return std::to_string(text.size()) + ' ' + std::string(text) + ' '; }

// A value's type, key and name, before its bytes.
std::string ValueFields(uint32_t type, const std::string& key, const std::string& name) {
    // Type 1, key "Soft" and name "Dir" give "1 4 Soft 3 Dir ", and Line adds the length of the
    // bytes straight after the last blank.
    return std::to_string(type) + ' ' + TextField(key) + TextField(name);
}

// The bytes take the path's place at the end of the line, where their length lets them hold zeros
// and line ends.
std::string BytesText(const StoredValue& value) { return std::string(value.data.begin(), value.data.end()); }

std::string CopyFields(uint64_t number, const zv::win::FileIdentity& identity) {
    return std::to_string(number) + ' ' + zv::win::IdentityText(identity) + ' ';
}

// ReadLine takes these back in this order. Numbers are decimal, the mode too: 0644 is written as
// 420.
std::string AttributeFields(const zv::win::Attributes& attributes) {
    return std::to_string(attributes.owner) + ' ' + std::to_string(attributes.group) + ' ' +
           std::to_string(attributes.mode) + ' ' + std::to_string(attributes.accessTime) + ' ' +
           std::to_string(attributes.writeTime) + ' ';
}

// The fields of one line, read from a cursor into bytes that may end before the line does: Short when they do.
class Fields {
public:
    using Step = LineStep;

    // The cursor never passes the end of the text: each step checks what is left before it moves.
    // The subtractions of unsigned sizes below rely on that.
    Fields(std::string_view text, size_t at) : text_(text), at_(at) {}
    size_t At() const { return at_; }

    Step Kind(char& kind) {
        if (text_.size() - at_ < 2) return Step::Short;
        if (text_[at_ + 1] != ' ') return Step::Bad;
        kind = text_[at_];
        at_ += 2;
        return Step::Whole;
    }
    template <typename Integer>
    Step Number(Integer& number) {
        const std::string_view field = Window(kNumberText);
        const char* end = field.data() + field.size();
        auto [next, error] = std::from_chars(field.data(), end, number);
        // Reaching the window's end means that no blank was seen: "12" may still become "123", so
        // it is Short until the window is full, while "12 " is a whole 12. The test comes before
        // the next line's, which reads the byte at `next`.
        if (next == end) return field.size() < kNumberText ? Step::Short : Step::Bad;  // the number may go on
        // A field without digits, or a number too large for its type, is Bad, as more bytes could
        // not mend it.
        if (error != std::errc() || *next != ' ') return Step::Bad;
        at_ += static_cast<size_t>(next - field.data()) + 1;
        return Step::Whole;
    }
    Step Identity(zv::win::FileIdentity& identity) {
        const std::string_view field = Window(kIdentityText);
        // The first blank ends the identity, so its text must hold none itself.
        const size_t blank = field.find(' ');
        if (blank == std::string_view::npos) return field.size() < kIdentityText ? Step::Short : Step::Bad;
        auto parsed = zv::win::ParseIdentity(field.substr(0, blank));
        if (!parsed) return Step::Bad;
        identity = *parsed;
        at_ += blank + 1;
        return Step::Whole;
    }
    // The path's length, the path and the end of the line.
    Step Path(std::string& path) { return Text(path, '\n'); }
    // A text's length, the text and the blank after it.
    Step Text(std::string& text, char end = ' ') {
        uint64_t length = 0;
        if (const Step step = Number(length); step != Step::Whole) return step;
        // The text needs its length and one byte more for the end mark: with "abc" left and a
        // length of 3 it is Short, with "abc" and a line end it is whole. Comparing with what is
        // left, rather than adding to the cursor, keeps a huge length from overflowing.
        if (length >= text_.size() - at_) return Step::Short;
        if (text_[at_ + length] != end) return Step::Bad;
        text.assign(text_.substr(at_, length));
        at_ += length + 1;
        return Step::Whole;
    }

private:
    // What a field and its blank may take at the most: so a line cut short costs no more than its length to read again.
    static constexpr size_t kNumberText = 24;
    // The blank counts too, so an identity's text may have 159 bytes; a longer one is read as Bad.
    static constexpr size_t kIdentityText = 160;

    std::string_view Window(size_t most) const { return text_.substr(at_, most); }

    std::string_view text_;
    size_t at_;
};

using Step = LineStep;

// Runs the steps in order until one is not whole.
template <typename... Steps>
Step All(Steps... steps) {
    // The fold runs from left to right. A step after one that was not whole is not called, because
    // the cursor would not stand at its field.
    Step step = Step::Whole;
    ((step = step == Step::Whole ? steps() : step), ...);
    return step;
}

// A line of the registry's way back, of the kind, into `registry`.
Step ReadRegistryLine(char kind, Fields& fields, std::vector<RegistryEntry>& registry) {
    // Built apart from the registry and added only when the line is whole: a line cut short is
    // read again from its start, and half an entry must not stay behind.
    RegistryEntry entry;
    int root = 0;
    auto readRoot = [&] {
        const Step step = fields.Number(root);
        if (step != Step::Whole) return step;
        entry.root = static_cast<zv::win::RootKey>(root);
        // The bound takes CurrentConfig as the last root; one added after it would be refused
        // until this test is widened.
        return root >= 0 && root <= static_cast<int>(zv::win::RootKey::CurrentConfig) ? Step::Whole : Step::Bad;
    };
    Step step = Step::Bad;
    // The form without settings leaves entry.service empty, which is how RegistryLine knows to
    // write it in this form again.
    if (kind == kMadeServiceLine) {
        entry.kind = RegistryKind::Service;
        step = fields.Path(entry.key);
    } else if (kind == kMadeServiceSettingsLine || kind == kRemovedServiceLine) {
        ServiceSettings settings;
        int running = 0;
        entry.kind = kind == kRemovedServiceLine ? RegistryKind::RemovedService : RegistryKind::Service;
        // Only a deleted service's line has this field, as 0 or 1. For a made service the step
        // reads nothing and passes, so both kinds can share the steps below, and running ends up
        // false.
        auto readRunning = [&] {
            if (kind != kRemovedServiceLine) return Step::Whole;
            const Step read = fields.Number(running);
            return read == Step::Whole && running != 0 && running != 1 ? Step::Bad : read;
        };
        step = All([&] { return fields.Number(settings.startType); }, readRunning,
                   [&] { return fields.Text(settings.displayName); }, [&] { return fields.Text(settings.imagePath); },
                   [&] { return fields.Path(entry.key); });
        settings.running = running == 1;
        entry.service = std::move(settings);
    } else if (kind == kMadeKeyLine || kind == kRemovedKeyLine) {
        entry.kind = kind == kMadeKeyLine ? RegistryKind::Key : RegistryKind::RemovedKey;
        step = All(readRoot, [&] { return fields.Path(entry.key); });
    } else if (kind == kMissingValueLine) {
        // The name stands last, in the path's place. entry.was stays empty, and by that
        // RegistryLine tells a missing value from one that stood.
        step = All(
            readRoot, [&] { return fields.Text(entry.key); }, [&] { return fields.Path(entry.name); });
    } else {
        // A value's type and bytes: what stood before the run, or what the run writes.
        StoredValue value;
        std::string data;
        step = All(
            readRoot, [&] { return fields.Number(value.type); }, [&] { return fields.Text(entry.key); },
            [&] { return fields.Text(entry.name); }, [&] { return fields.Path(data); });
        value.data.assign(data.begin(), data.end());
        if (kind == kWrittenLine) {
            entry.kind = RegistryKind::Written;
            entry.wrote = std::move(value);
        } else {
            if (kind == kRemovedValueLine) entry.kind = RegistryKind::Removed;
            entry.was = std::move(value);
        }
    }
    if (step == Step::Whole) registry.push_back(std::move(entry));
    return step;
}

}  // namespace

// Gives 32 hex digits from 16 random bytes: the byte 0xa7 adds "a7". Where the system gives fewer
// bytes there is no part at all, rather than one that is easier to guess.
std::optional<std::string> UnguessedPart() {
    unsigned char bytes[16];
    if (getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes)) return std::nullopt;
    std::string part;
    for (const unsigned char byte : bytes) {
        part += "0123456789abcdef"[byte >> 4];
        part += "0123456789abcdef"[byte & 15];
    }
    return part;
}

// A folder first kept whole and then entry by entry stays one entry. The newest match is changed
// where it stands, so its place in the run's order is not lost; without a match the entry goes to
// the end. ReadLine adds through here too, so lines read back merge in the same way.
void JournalRecord::Add(JournalEntry entry) {
    if (entry.kind == kKeptByEntry)
        for (auto kept = entries.rbegin(); kept != entries.rend(); ++kept)
            if (kept->kind == kKept && PathKey(kept->path) == PathKey(entry.path)) {
                kept->kind = kKeptByEntry;
                kept->attributes = entry.attributes;
                return;
            }
    entries.push_back(std::move(entry));
}

// Trailing slashes go, so that a folder has one key whether or not its path ended in a separator.
// The root keeps its single slash, as the loop stops at one byte.
std::string PathKey(const std::string& path) {
    std::string key = zv::win::ToLinuxPath(path);
    while (key.size() > 1 && key.back() == '/') key.pop_back();
    return key;
}

// Both must be keys from PathKey. "/a/app/x" is below "/a/app", but "/a/app2" is not, as the byte
// after the folder is no slash, and a folder is not below itself. The root needs its own case
// because its slash is already part of the key.
bool IsBelowKey(const std::string& key, const std::string& folderKey) {
    return key.size() > folderKey.size() && key.compare(0, folderKey.size(), folderKey) == 0 &&
           (key[folderKey.size()] == '/' || folderKey == "/");
}

bool IsOwnName(const std::string& key) {
    // Without a slash rfind gives npos, and adding 1 makes it 0, so the whole key is taken as the
    // name.
    const std::string_view name = std::string_view(key).substr(key.rfind('/') + 1);
    return name.starts_with(kMakingName) || name.starts_with(kStagedName);
}

// An empty folder stays empty: a lone backslash would name a root.
std::string WithBackslash(std::string folder) {
    if (!folder.empty() && folder.back() != '\\') folder += '\\';
    return folder;
}

std::string Printable(std::string_view path) {
    std::string out;
    // The byte must be unsigned: as a signed char, those of UTF-8 letters would be negative and
    // escaped as control bytes.
    for (unsigned char c : path) {
        if (c >= 0x20 && c != 0x7f) {
            out += static_cast<char>(c);
            continue;
        }
        // Room for the backslash, the x, two digits and the closing zero: a line end becomes
        // "\x0a".
        char code[5];
        std::snprintf(code, sizeof code, "\\x%02x", c);
        out += code;
    }
    return out;
}

// Tests for the same bytes that Printable escapes; the two ranges must stay alike, as ShownPath
// chooses between its two forms by this.
bool HasControlByte(std::string_view path) {
    for (unsigned char c : path)
        if (c < 0x20 || c == 0x7f) return true;
    return false;
}

std::string ShownPath(const std::string& path) {
    return path.empty() || HasControlByte(path) ? Printable(path) : zv::win::ToWindowsPath(PathKey(path));
}

// ReadLine accepts nothing before these two lines and wants them in this order. An empty product
// key still gives a line, with the length 0.
std::string RecordHeader(const std::string& installDir, const std::string& productKey) {
    return Line(kInstallDirLine, "", installDir) + Line(kProductKeyLine, "", productKey);
}

// An entry kept by entry but without attributes falls through to a plain line under its own kind.
// Only a kept one carries the number and identity of its copy.
std::string EntryLine(const JournalEntry& entry) {
    if (entry.kind == kKeptByEntry && entry.attributes)
        return Line(kKeptByEntryLine, AttributeFields(*entry.attributes), entry.path);
    if (entry.kind == kStood) return Line(entry.kind, zv::win::IdentityText(entry.identity) + ' ', entry.path);
    if (entry.kind != kKept) return Line(entry.kind, "", entry.path);
    return Line(entry.kind, CopyFields(entry.backup, entry.identity), entry.path);
}

std::string MadeLine(const MadeEntry& made) {
    return Line(kMadeLine, zv::win::IdentityText(made.identity) + ' ', made.path);
}

// The path is empty, but its length of 0 is written all the same, so that the line ends like the
// others; the reader takes it and drops it.
std::string DropLine(const KeptCopy& copy) { return Line(kDropLine, CopyFields(copy.number, copy.identity), ""); }

std::string CopyingLine(const CopyingEntry& copying) {
    return Line(kCopyingLine, CopyFields(copying.number, copying.identity), copying.path);
}

std::string EndedLine() { return Line(kEndedLine, "", ""); }

std::string RegistryLine(const RegistryEntry& entry) {
    const std::string root = std::to_string(static_cast<int>(entry.root)) + ' ';
    const bool removed = entry.kind == RegistryKind::RemovedService;
    switch (entry.kind) {
        case RegistryKind::Key:
            return Line(kMadeKeyLine, root, entry.key);
        case RegistryKind::RemovedKey:
            return Line(kRemovedKeyLine, root, entry.key);
        case RegistryKind::Service:
        case RegistryKind::RemovedService:
            // A service of either kind without settings is written in the short form, as there is
            // nothing to put in the other fields.
            if (!entry.service) return Line(kMadeServiceLine, "", entry.key);
            return Line(removed ? kRemovedServiceLine : kMadeServiceSettingsLine,
                        std::to_string(entry.service->startType) + ' ' +
                            (removed ? std::string(entry.service->running ? "1 " : "0 ") : std::string()) +
                            TextField(entry.service->displayName) + TextField(entry.service->imagePath),
                        entry.key);
        case RegistryKind::Written:
            return Line(kWrittenLine, root + ValueFields(entry.wrote.type, entry.key, entry.name),
                        BytesText(entry.wrote));
        case RegistryKind::Value:
        case RegistryKind::Removed:
            break;
    }
    // Only values that stood, were missing or were removed come here; the other kinds have
    // returned above.
    if (!entry.was) return Line(kMissingValueLine, root + TextField(entry.key), entry.name);
    return Line(entry.kind == RegistryKind::Removed ? kRemovedValueLine : kValueLine,
                root + ValueFields(entry.was->type, entry.key, entry.name), BytesText(*entry.was));
}

// The header must come first. The entries and the registry lines keep their order, while `made`
// gives one line for each key, with the identity last recorded. The entries in `copying` are not
// written.
std::string RecordText(const JournalRecord& record) {
    std::string text = RecordHeader(record.installDir, record.productKey);
    if (record.ended) text += EndedLine();
    for (const auto& entry : record.entries) text += EntryLine(entry);
    for (const auto& [key, made] : record.made) text += MadeLine(made);
    for (const auto& copy : record.drops) text += DropLine(copy);
    for (const auto& entry : record.registry) text += RegistryLine(entry);
    return text;
}

// Moves `at` and changes the record only when a line is whole. After Short the caller can offer
// the same line again with more bytes, and nothing of it is counted twice. A kind that no branch
// takes stays Bad.
LineStep RecordReader::ReadLine(std::string_view text, size_t& at) {
    Fields fields(text, at);
    char kind = 0;
    if (const Step step = fields.Kind(kind); step != Step::Whole) return step;
    JournalEntry entry{kind};
    KeptCopy copy;
    std::string path;
    Step step = Step::Bad;
    if (headerLines_ < 2) {
        if (kind != (headerLines_ == 0 ? kInstallDirLine : kProductKeyLine)) return Step::Bad;
        step = fields.Path(headerLines_ == 0 ? record_.installDir : record_.productKey);
        if (step == Step::Whole) ++headerLines_;
    } else if (kind == kCreated || kind == kShortcut || kind == kKeptByEntry || kind == kProgramsRun) {
        step = fields.Path(entry.path);
        if (step == Step::Whole) record_.Add(std::move(entry));
    } else if (kind == kStood) {
        step = All([&] { return fields.Identity(entry.identity); }, [&] { return fields.Path(entry.path); });
        if (step == Step::Whole) record_.Add(std::move(entry));
    } else if (kind == kKeptByEntryLine) {
        zv::win::Attributes attributes;
        step = All([&] { return fields.Number(attributes.owner); }, [&] { return fields.Number(attributes.group); },
                   [&] { return fields.Number(attributes.mode); }, [&] { return fields.Number(attributes.accessTime); },
                   [&] { return fields.Number(attributes.writeTime); }, [&] { return fields.Path(entry.path); });
        entry.kind = kKeptByEntry;
        entry.attributes = attributes;
        if (step == Step::Whole) record_.Add(std::move(entry));
    } else if (kind == kKept) {
        step = All([&] { return fields.Number(entry.backup); }, [&] { return fields.Identity(entry.identity); },
                   [&] { return fields.Path(entry.path); });
        if (step == Step::Whole) record_.Add(std::move(entry));
    } else if (kind == kMadeLine) {
        step = All([&] { return fields.Identity(copy.identity); }, [&] { return fields.Path(path); });
        // A later line for the same path replaces the earlier one, so a path noted as about to be
        // made ends up with the identity it got once it stood.
        if (step == Step::Whole) record_.made[PathKey(path)] = {path, copy.identity};
    } else if (kind == kDropLine) {
        step = All([&] { return fields.Number(copy.number); }, [&] { return fields.Identity(copy.identity); },
                   [&] { return fields.Path(path); });
        if (step == Step::Whole) record_.drops.push_back(copy);
    } else if (kind == kCopyingLine) {
        CopyingEntry copying;
        step = All([&] { return fields.Number(copying.number); }, [&] { return fields.Identity(copying.identity); },
                   [&] { return fields.Path(copying.path); });
        if (step == Step::Whole) record_.copying.push_back(std::move(copying));
    } else if (kind == kValueLine || kind == kMissingValueLine || kind == kWrittenLine || kind == kMadeKeyLine ||
               kind == kMadeServiceLine || kind == kMadeServiceSettingsLine || kind == kRemovedValueLine ||
               kind == kRemovedKeyLine || kind == kRemovedServiceLine) {
        step = ReadRegistryLine(kind, fields, record_.registry);
    } else if (kind == kEndedLine) {
        step = fields.Path(path);
        if (step == Step::Whole) record_.ended = true;
    }
    if (step == Step::Whole) at = fields.At();
    return step;
}

// The pieces may be cut anywhere: after "D 7 C:\A" the line waits in pending_ until the rest
// comes. Once a line was Bad, later calls add nothing and return false.
bool RecordReader::Feed(std::string_view bytes) {
    if (bad_) return false;
    pending_.append(bytes);
    size_t at = 0;
    for (;;) {
        const Step step = ReadLine(pending_, at);
        if (step == Step::Whole) continue;
        bad_ = step == Step::Bad;
        break;
    }
    // The lines read go, and the tail that is not yet whole stays for the next call.
    pending_.erase(0, at);
    return !bad_;
}

// A last line cut short does not spoil the record: it is left out, and the lines before it count.
// The record is moved out, so this is to be called once, after the last Feed.
std::optional<JournalRecord> RecordReader::Finish() {
    if (bad_ || headerLines_ < 2) return std::nullopt;
    return std::move(record_);
}
