// What stood in an install folder before the product's first install there: the user's own files and folders, which
// the product's uninstall leaves as they stand. The first install lists them before it changes anything and, its work
// done, records under the product key ("UserEntries") those it did not make, replace or remove; a reinstall keeps that
// record. Entries are paths relative to the install folder, in Windows form; a folder that held nothing ends with a
// backslash, one that could not be listed is an entry of its own.
#pragma once

#include <set>
#include <string>
#include <vector>

// Everything in the install folder (Windows form, ending with a backslash) but the install log, never through a link:
// each file, link or other entry that is no folder, and each folder that holds nothing.
std::vector<std::string> ListUserEntries(const std::string& installDir);
// Records under the product key the listed entries that the run under way left as they stood: it made, replaced or
// removed neither them nor a folder above them. Nothing is written when none is left. False, with a line in the log,
// when the value could not be written with its way back kept.
bool RecordUserEntries(const std::string& installDir, const std::vector<std::string>& listed);

// The record read back, for the uninstall.
class UserEntries {
public:
    // The product key's record; none when it has none.
    static UserEntries Read();
    // The entries as a first install lists them (ListUserEntries), before the record is made.
    static UserEntries Of(const std::vector<std::string>& listed);
    // Whether the entry at the relative path stood there before the first install: it stays as it stands.
    bool Keeps(const std::string& relative) const { return kept_.count(relative) != 0; }
    // Whether the folder at the relative path holds an entry that stays, or held nothing before the first install: the
    // folder stays, and of what it holds only what is not kept goes.
    bool Holds(const std::string& relative) const { return holding_.count(relative) != 0; }

private:
    // One entry of the record or the listing.
    void Add(std::string entry);

    std::set<std::string> kept_, holding_;
};

class CInstallHelper;
// Removes what stands at `path`, `relative` in the install folder, a folder with all it holds, but what stood there
// before the product's first install: that stays as it stands, and so does a folder that holds any of it.
void RemoveUnlessTheUsers(CInstallHelper& helper, const std::string& path, const std::string& relative, bool folder,
                          const UserEntries& users);
