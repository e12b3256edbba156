/*
 * Walks the install folder to list what stands in it, stores the entries the run left alone as one
 * multi-string registry value, and sorts them on reading into two sets that steer a removal. A
 * trailing backslash marks a folder that held nothing. The listing has to be taken before the run
 * changes the folder and recorded after its work, because recording asks the run journal what was
 * touched.
 */
#include "user_entries.h"

#include <string_view>

#include "quillset/globals.h"
#include "quillset/install_helper.h"
#include "quillset/install_log.h"
#include "quillset/run_journal.h"
#include "quillset/string_table.h"
#include "registry_value.h"
#include "run_files.h"
#include "run_steps.h"
#include "zv/win/private_folder.h"
#include "zv/win/registry.h"

namespace {

constexpr const char* kValueName = "UserEntries";

// Declared ahead because the two functions call each other, one level of folders at a time.
void ListBelow(const zv::win::HeldFolder& folder, const std::string& relative, std::vector<std::string>& listed);

// The entry at the name in the folder, `path` in the install folder: a folder by what it holds.
void ListEntry(const zv::win::HeldFolder& folder, const std::string& name, const std::string& path,
               std::vector<std::string>& listed) {
    // A folder that cannot be opened falls through and is listed by its own path, without the
    // backslash, so it is later kept whole.
    if (folder.IdentityOf(name).kind == zv::win::EntryKind::Folder) {
        if (const zv::win::HeldFolder below = folder.Folder(name); below.IsOpen()) {
            ListBelow(below, path, listed);
            return;
        }
    }
    listed.push_back(path);
}

void ListBelow(const zv::win::HeldFolder& folder, const std::string& relative, std::vector<std::string>& listed) {
    const auto names = folder.Names();
    // A folder that cannot be listed stays whole.
    if (!names) {
        listed.push_back(relative);
        return;
    }
    // An empty folder "Doc" becomes "Doc\", which keeps the folder but none of what is put into it
    // later.
    if (names->empty()) listed.push_back(relative + "\\");
    for (const std::string& name : *names) ListEntry(folder, name, relative + "\\" + name, listed);
}

// Whether the run under way made, replaced or removed what stands at the relative path, or a folder above it.
bool TouchedByTheRun(const std::string& installDir, const std::string& relative) {
    const RunJournal& journal = RunJournal::Instance();
    // For "a\b\c" the journal is asked about "a", then "a\b", and after the loop about the whole
    // path. `installDir` must end with a backslash, as the parts are simply joined.
    for (size_t cut = relative.find('\\'); cut != std::string::npos; cut = relative.find('\\', cut + 1))
        if (journal.Touched(installDir + relative.substr(0, cut))) return true;
    return journal.Touched(installDir + relative);
}

}  // namespace

std::vector<std::string> ListUserEntries(const std::string& installDir) {
    std::vector<std::string> listed;
    zv::win::FolderCheck check;
    const zv::win::HeldFolder folder = zv::win::ReachGuardedFolder(installDir, check);
    const auto names = folder.IsOpen() ? folder.Names() : std::nullopt;
    if (!names) return listed;
    for (const std::string& name : *names)
        if (name != kInstallLogName) ListEntry(folder, name, name, listed);
    return listed;
}

bool RecordUserEntries(const std::string& installDir, const std::vector<std::string>& listed) {
    // Each entry followed by a zero, and one more at the end.
    std::string value;
    for (const std::string& entry : listed) {
        // The mark is cut off before asking the journal, which is given plain paths, but stays in
        // the recorded entry. `back()` needs a non-empty entry.
        const bool folder = entry.back() == '\\';
        if (!TouchedByTheRun(installDir, folder ? entry.substr(0, entry.size() - 1) : entry)) value += entry + '\0';
    }
    if (value.empty()) return true;
    // Entries "a" and "b" make five bytes: a, zero, b, zero, zero.
    value += '\0';
    if (run_steps::WriteValueWithWayBack(zv::win::RootKey::LocalMachine, ProductKey, kValueName, value.data(),
                                         value.size(), zv::win::kRegMultiSz) == 0)
        return true;
    CInstallHelper::Instance()->WriteErrorLog(std::string(kTextUserEntriesNotRecorded) + ProductKey);
    return false;
}

UserEntries UserEntries::Read() {
    UserEntries entries;
    StoredValue value;
    if (ReadStoredValue(zv::win::RootKey::LocalMachine, ProductKey, kValueName, value) != ValueRead::Read)
        return entries;
    const std::string_view text(reinterpret_cast<const char*>(value.data.data()), value.data.size());
    for (size_t at = 0; at < text.size();) {
        size_t end = text.find('\0', at);
        // Data without its closing zero still yields its last entry; the empty string that the
        // final zero makes is dropped by Add.
        if (end == std::string_view::npos) end = text.size();
        entries.Add(std::string(text.substr(at, end - at)));
        at = end + 1;
    }
    return entries;
}

UserEntries UserEntries::Of(const std::vector<std::string>& listed) {
    UserEntries entries;
    for (const std::string& entry : listed) entries.Add(entry);
    return entries;
}

// "a\b\c.txt" goes to `kept_`, with "a" and "a\b" in `holding_`; "a\b\" puts both "a\b" and "a" in
// `holding_` and nothing in `kept_`.
void UserEntries::Add(std::string entry) {
    if (entry.empty()) return;
    const bool heldNothing = entry.back() == '\\';
    if (heldNothing) entry.pop_back();
    (heldNothing ? holding_ : kept_).insert(entry);
    // Every folder above the entry holds it.
    for (size_t cut = entry.find('\\'); cut != std::string::npos; cut = entry.find('\\', cut + 1))
        holding_.insert(entry.substr(0, cut));
}

void RemoveUnlessTheUsers(CInstallHelper& helper, const std::string& path, const std::string& relative, bool folder,
                          const UserEntries& users) {
    // Asked before anything else: a kept folder stays whole, without a look at what it holds now.
    if (users.Keeps(relative)) return;
    // Nothing of the user's stands at or below this path, so a folder can go as a whole tree.
    if (!users.Holds(relative)) {
        if (folder)
            helper.RemoveDirectoryTree(path);
        else
            run_files::RemoveFile(path);
        return;
    }
    // A holding folder is never removed itself; each entry in it goes through the same test with
    // both paths extended. If the listing fails, everything below stays.
    if (const auto listed = run_files::List(path))
        for (const auto& entry : *listed)
            RemoveUnlessTheUsers(helper, path + "\\" + entry.name, relative + "\\" + entry.name, entry.folder, users);
}
