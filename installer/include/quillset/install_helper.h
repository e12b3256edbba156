// The installer's operations on the system: files, packages, manifests, the version file,
// the registry and environment, processes, services, controls and links. Paths are in Windows
// form and texts UTF-8; files whose format is code page 936 are converted where they are read
// and written. Results follow the installer's rule: 0 success, negative failure; tests 1 or 0.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "quillset/extract_progress.h"
#include "quillset/install_plan.h"
#include "zv/win/registry.h"

// Manifest keys of section "general", by their index in a manifest's values.
inline constexpr int kManifestValueCount = 36;
enum ManifestIndex {
    kManifestServer = 0,
    kManifestClient = 1,
    kManifestCommon = 2,
    kManifestOcx = 3,
    kManifestDepends = 4,
    kManifestStartMenu1 = 5,  // to startmenu8 at 12
    kManifestDesktop1 = 13,   // to desktop4 at 16
    kManifestExeFile1 = 17,   // to exefile3 at 19
    kManifestReg1 = 20,       // to reg10 at 29
    kManifestIfNotExistNotCopy = 30,
    kManifestService1 = 31,  // to service5 at 35
};

// How a manifest value splits into fields.
enum class ManifestValueKind { ComponentPath, StartMenu, Desktop, Program, RegistryEntry, Service };
TextList SplitManifestValue(ManifestValueKind kind, const std::string& value);
TextList SplitCommaList(const std::string& value);
// Items between separators; runs of separators count as one, so no item is empty.
TextList SplitTokens(const std::string& value, char separator);
// The name of a package's manifest for the installer's language.
std::string ManifestFileName();
// Whether a path lies below a folder, both as the file system names them ("." and ".." resolved).
bool IsPathWithin(const std::string& path, const std::string& folder);

using ZipHandle = void*;  // an open archive of the zip reader

// Result codes of the zip operations.
inline constexpr int kZipMissingArgument = -1;
inline constexpr int kZipCannotOpen = -2;
inline constexpr int kZipNoDirectory = -3;
inline constexpr int kZipReadOnlyTarget = -10;
inline constexpr int kZipCannotCreate = -12;
inline constexpr int kZipReadFailed = -13;
inline constexpr int kZipShortWrite = -15;
inline constexpr int kZipUnsafeName = -16;   // the entry's name would leave the target folder
inline constexpr int kZipNameTooLong = -17;  // the stored name does not fit the name buffer
inline constexpr int kZipNoSpace = -18;      // the declared sizes exceed the free space of the target

class CInstallHelper {
public:
    static CInstallHelper* Instance();

    // Install log
    void WriteErrorLog(std::string text);
    void WriteInfoLog(std::string text);

    // Basics and text helpers
    int IsFileExist(const std::string& path);
    int IsDirectoryExist(const std::string& path);
    int DeleteOneFile(const std::string& path);
    int GetSystemDir(std::string& out);
    int GetDiskFreeMB(const std::string& path, uint32_t& freeMB);
    void ToForwardSlashes(std::string& text);
    void CollapseRepeats(std::string& text, char c);
    void RemoveTrailingBackslash(std::string& text);
    void FindMatchingDir(const std::string& pattern, std::string& name);
    void FindFileInMatchingDir(const std::string& pattern, const std::string& file, std::string& path);
    void ReplaceTokenInFile(const std::string& path, std::string token, std::string value,
                            const std::vector<std::string>& filters = {});
    // Whether a path lies inside the install folder (after resolving "." and "..").
    bool IsInsideInstallDir(const std::string& path);

    // Package manifests
    int ReadManifest(const std::string& path, TextList& values);
    int ReadManifestProductName(const std::string& path, std::string& name);
    void FillDefaultManifest(const std::string& zipName, TextList& values);
    int LoadPackageManifests(const std::string& folder, ManifestMap& manifests);
    int LoadPatchManifests(const std::string& folder, ManifestMap& manifests);
    int ReadPackageProductName(const std::string& folder, std::string& name);

    // Zip packages
    int ExtractPackages(const std::string& sourceFolder, std::string targetFolder, const std::vector<std::string>& zips,
                        IExtractProgress* progress, int& position);
    int ExtractZip(const std::string& sourceFolder, std::string targetFolder, const std::string& zipName);
    int ExtractZipTo(const std::string& sourceFolder, std::string targetFolder, const std::string& zipName);
    int ExtractZipEntry(const std::string& zipPath, std::string targetFolder, std::string entryName);
    int ExtractCurrentEntry(ZipHandle zip, const std::string& targetFolder, std::string& name);
    int GetCurrentEntryName(ZipHandle zip, std::string& name);
    int ConvertCodePage(const std::string& utf8, std::string& out, size_t size);

    // File copy and file-system helpers
    bool CopyTree(std::string source, std::string target);
    // Deletes the files below the folder whose names end with the pattern, each once its way back is kept in the
    // run's record; a file or folder whose path in the folder `spared` names is left whole.
    bool DeleteFilesByPattern(std::string folder, std::string pattern,
                              const std::function<bool(const std::string& relative)>& spared = {});
    bool RemoveDirectoryTree(const std::string& path);
    int FindFiles(const std::string& pattern, std::vector<std::string>& names);
    int CreateDirectories(std::string path);
    // Creates every missing folder that `path` lies in, from the left; failures do not matter here.
    void CreateParentFolders(const std::string& path);

    // Version file
    int WriteVersionFile(const std::string& folder, const VersionList& versions, const std::string& time,
                         const std::string& language, int bits);
    int ReadInstalledVersion(const std::string& folder, std::string& version);
    int ReadInstalledLanguage(const std::string& folder, std::string& language);
    int ReadInstalledBit(const std::string& folder);
    int ReadInstalledProductName(const std::string& folder, std::string& name);

    // Registry and system environment
    int WriteRegValue(zv::win::RootKey root, const std::string& key, const std::string& name, const void* data,
                      int size, uint32_t type);
    int ConvertRegValue(const std::string& text, const std::string& typeName, std::vector<uint8_t>& data, int& size,
                        int& type);
    // A value below HKEY_LOCAL_MACHINE, read whole whatever its length, up to its terminating zero: 0, or -1 when the
    // key or the value cannot be read.
    int ReadRegValue(const std::string& key, const std::string& name, std::string& value);
    int DeleteRegTree(std::string key, zv::win::RootKey root);
    int SetSystemEnv(const std::string& name, uint32_t type, const std::string& text);
    int DeleteSystemEnv(const std::string& name);
    // Size of the value in bytes with its terminating zero (0 on failure); the text goes to `text`.
    uint32_t ReadSystemEnv(const std::string& name, std::string* text);
    int AddToEnvList(const std::string& name, const std::string& entry, int position);
    int RemoveFromEnvList(const std::string& name, const std::string& entry);
    int FindInEnvList(const std::string& name, const std::string& entry);
    int IsWow64();

    // Processes, services and controls
    int EnableDebugPrivilege();
    int KillProductProcesses();
    void RunAndWait(const std::string& path, const char* parameters, uint32_t timeoutMs);
    int CreateAndStartService(const std::string& name, const std::string& commandLine, int mode);
    int StopAndDeleteService(const std::string& name);
    int RegisterServerDll(const std::string& path);

    // Links
    int GetDesktopDir(std::string& path);
    int GetProgramsDir(std::string& path);
    // 1 when the link was saved at linkFolder\linkName, where nothing stood; 0 otherwise, the last error
    // kErrorAlreadyExists where something stands at that name, which is kept as it is.
    int CreateShortcut(const std::string& target, const std::string& arguments, const std::string& linkFolder,
                       const std::string& linkName, const std::string& workingFolder, uint16_t hotkey,
                       const std::string& description, const std::string& iconPath, int showCommand);

private:
    CInstallHelper() = default;
};

inline constexpr const char* kEnvironmentKey = "System\\CurrentControlSet\\Control\\Session Manager\\Environment";
// The start type of the services that CreateAndStartService creates in a start mode (0 automatic, 1 on demand); 0 for
// any other mode, in which it creates none.
uint32_t ServiceStartType(int mode);
inline constexpr uint32_t kInfiniteWait = 0xFFFFFFFF;
