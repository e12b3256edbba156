// What the path page says against an install folder, and the wizard's hold on the folder that passes.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "zv/win/private_folder.h"

// Why the install folder (Windows form, ending with a backslash) is no folder to install into, as the path page says
// it; empty when nothing speaks against it. Checked without changing anything: of a folder a user typed, a path that
// names no drive, or a drive that does not stand (an installed product's folder is taken as it was recorded); a file
// on the way to the folder or at its place; a level that another user can change, or a link; a folder, or the nearest
// folder above one that does not stand yet, that this installer may not write in.
std::string InstallFolderRefusal(const std::string& installDir, bool typed);

// The product's version file in its install folder, which marks the folder as the product's.
inline constexpr const char* kVersionFileName = "tonelqx_version.xml";

// Whether the folder (Windows form) is none a product may be removed from: no folder at all, or a drive's root however
// it is spelled ("D:\", "D:\x\..\").
bool IsNoProductFolder(const std::string& folder);
// Whether the product key stands without the record of the product's folder (the record lost, or an install of an
// earlier version that wrote none) and the product is installed in the folder (Windows form): it is no drive's root,
// holds the product's version file, and none of the product's records names another folder as the product's (the
// JAVA_HOME the product set, the program of its service controller, the programs of the services it listed, the
// records of its runs that ended installers left): a copy of the product's folder is not the product's.
bool HoldsProductWithoutFolderRecord(const std::string& folder);
// Whether the product is installed in the folder (Windows form, ending with a backslash): its "Directory" names it,
// or, where the product key records no folder, the folder holds the product (HoldsProductWithoutFolderRecord).
bool IsProductInstallFolder(const std::string& installDir);

// Whether the install log with this identity in the folder (Windows form, ending with a backslash) is the product's:
// the installer made it, this one or a run whose store for the folder records it (an uninstall's among them), or it is
// the empty file that an installer ended as it made it left there (its store records it as about to be made). Any
// other is a file of the user's, whatever its name.
bool IsProductsLog(const std::string& installDir, const zv::win::FileIdentity& log);

// What a run whose installer was ended made in the install folder where nothing stood, as the record it left in the
// installer's store says, while each is still what the run made: the product's own, which the next run takes back
// before it begins, not the user's.
class EndedRunFiles {
public:
    // The record left for the install folder (Windows form, ending with a backslash), read without changing anything.
    explicit EndedRunFiles(const std::string& installDir);

    // Whether what stands at `relative` (Windows form) in the held install folder is such, a folder with all it holds.
    bool Holds(const zv::win::HeldFolder& installFolder, const std::string& relative) const;

private:
    std::string installDir_;
    std::map<std::string, zv::win::FileIdentity> made_;  // the identity the run left at each such path, by its key
};

// The install folder as the wizard holds it from its path page's Next on, one installer to a folder: its lock in the
// installer's store, which the run that begins there takes over and gives back as it ends, and its install log,
// opened only in the folder held and checked as a run checks it. A log found there keeps its bytes: the wizard's
// lines are held back until a run begins there, which appends them. The folder is held until the wizard leaves it
// (Next on another folder, Cancel, its end); what the page made for the log alone then goes again, unless a run began
// there: the log while it is still the file made and holds nothing, then each folder made, from the deepest, while it
// is still the one made and empty.
class InstallFolderHold {
public:
    InstallFolderHold() = default;
    InstallFolderHold(const InstallFolderHold&) = delete;
    InstallFolderHold& operator=(const InstallFolderHold&) = delete;
    ~InstallFolderHold() { Leave(); }

    // Takes the install folder (ending with a backslash), leaving the one held before when it is another, makes it
    // where missing and opens its log, holding back its lines. False where another installer holds the folder, its
    // store or the folder does not pass the check, or the folder cannot be made: nothing is made or opened, and
    // `refusal` gets the text of why. The log stays closed when it cannot be opened.
    bool Take(const std::string& installDir, std::string& refusal);
    // Lets the folder go, with what the page made for the log unless a run began there.
    void Leave();

private:
    std::string installDir_;
    zv::win::HeldFolder folder_;
    std::vector<zv::win::MadeLevel> made_;
};
