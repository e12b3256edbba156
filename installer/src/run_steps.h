// Steps that the install and the upgrade run share, on the install folder InstallDir.
#pragma once

#include <set>
#include <string>
#include <vector>

#include "quillset/extract_progress.h"
#include "quillset/install_plan.h"
#include "zv/win/registry.h"

class UserEntries;

namespace run_steps {

// The service controller that every install and upgrade makes, never listed, and its program in the install folder.
inline constexpr const char* kServiceController = "ServiceControl";
inline constexpr const char* kServiceControllerProgram = "Executable\\ServiceControl.exe";

// Removes the manifests that readings of the selection pages of ended installers left in the installer's own folder
// for the install folder, with their folders; a live reading keeps its own.
void RemoveUnpackedManifest();
// Ends a run that may not begin: the install folder is unlocked, the run failed, nothing is to be rolled back, the
// rollback of the earlier run did not finish, and RunRefusal says why.
void RefuseRun();
// Stops and deletes the service controller of an earlier installation, deletes the ".old" backups
// that failed copies left, but what stood in the install folder before the product's first install there, and
// creates the install folder.
void PrepareInstallFolder(const UserEntries& stood);
// The folder below the install folder that the packages are unpacked into.
std::string TemporaryFolder();
// Removes the temporary folder with what the run unpacked there, but what stood in it before the product's first
// install in the install folder.
void RemoveTemporaryFolder(const UserEntries& stood);
// Unpacks the zips of `source` into the temporary folder, moving the bar from `position` on, and
// deletes their unpacked manifests; the extraction's result.
int ExtractSelected(const std::string& source, const std::vector<std::string>& zips, IExtractProgress* progress,
                    int& position);
// Ends the product's running programs before a component is worked on.
void StopProductProcesses();
// The running installer, copied into the install folder as the uninstaller; false when the copy failed: the product
// cannot be removed, and the run fails.
bool CopyUninstaller();
// The help manual beside the installer, copied into the install folder's "Doc"; false when
// there is none or the copy failed.
bool CopyHelpFile();
// Writes the `size` bytes at `data`, of the type, to the value `name` of `key`, once the run's record keeps the
// value's way back; 0, or -1 when the way back could not be kept or the write failed.
int WriteValueWithWayBack(zv::win::RootKey root, const std::string& key, const std::string& name, const void* data,
                          size_t size, uint32_t type);
// Writes the manifests' registry entries in set order and posts the environment change; `failed`
// takes the result of every write of a known root.
void WriteRegistryEntries(const std::set<TextList>& entries, int& failed);
// Creates and starts the service controller.
void CreateServiceController();
// Creates the plan's services and records under the product key the names of those that stand as the product's,
// beside those an earlier run of the product recorded that still stand.
void RegisterServices(const std::vector<TextList>& services);
// Registers the plan's controls, with the system's registration program where that fails.
void RegisterControls(const std::vector<std::string>& controls);
// Removes the obsolete runtime folders, but what stood in the install folder before the product's first install there.
void RemoveRuntimeFolders(const UserEntries& stood);
// Applies the OEM files, ends the run's record and its lock (a failed run keeps both for its rollback), closes the
// install log and sets the run's failure flags; returns `failed`, which a change refused for want of its way back
// makes a failure.
int EndRun(int failed);

}  // namespace run_steps
