// The runs' tests: an installer folder (the root's "prog") with the installer, its help manual and
// package folders made by the test; plans built from the packages' manifests as the selection
// pages build them; workers run on their own thread and their messages recorded.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "installer_fixture.h"
#include "quillset/file_thread.h"
#include "recording_sink.h"
#include "zip_writer.h"
#include "zv/win/registry.h"

class RunTest : public InstallerTest {
public:
    RunTest();

    // A package (".\package\" or ".\patch\" and its name) with these files and manifest lines.
    static void Package(const std::string& path, std::vector<ZipEntry> files, const std::string& manifest);
    // The package's first entry fails its checksum.
    static void DamageFirstEntry(const std::string& path);
    // A program file that can be started (a shell script), at a Windows-form path.
    static void Executable(const std::string& path, const std::string& body);
    // What a program's tests look for: the Linux text of a Windows-form path.
    static std::string Read(const std::string& path);
    static bool Exists(const std::string& path);
    // Names in a folder, sorted.
    static std::vector<std::string> Listing(const std::string& folder);
    // Every folder and file below a folder, by its path there, with the bytes and the read-only mark of each file;
    // the install log of the install folder D:\P\ is left out. Empty for a folder that does not exist.
    static std::map<std::string, std::string> Snapshot(const std::string& folder);
    // Every file, folder, link and pipe below a Linux folder, by its Linux path, each with what makes it itself (the
    // bytes and read-only mark of a file, a link's text); links and pipes are neither followed nor read. `Whole` adds
    // each one's permission bits and owner, and a file's time of last write.
    enum class Detail { Bytes, Whole };
    static void Collect(const std::string& linuxFolder, std::map<std::string, std::string>& tree,
                        Detail detail = Detail::Bytes);
    // The install folder D:\P\ with the mode and owner of all, and the times of files; the install log aside.
    static std::map<std::string, std::string> WholeInstallFolder();
    // The paths where two such trees (or registries) differ, each with what stands there in both, the bytes cut
    // short; empty where they are the same.
    static std::string Differences(const std::map<std::string, std::string>& expected,
                                   const std::map<std::string, std::string>& actual);
    // The copies that the installer's store for D:\P\ set aside.
    static std::vector<std::string> SetAsideCopies();
    // The user's side of the machine: drive D (the install log of D:\P\ aside), the system folder, the desktop and
    // the Start menu.
    static std::map<std::string, std::string> UsersFiles();
    // Back to a machine without the product: drive D, the desktop, the Start menu, the program data and the registry
    // are emptied, the install folder D:\P\ made again with a new install log; the installer's folder stays.
    void ResetMachine();

    // A registry value's bytes, or "<none>".
    static std::string RegBytes(zv::win::RootKey root, const std::string& key, const std::string& name);
    // What the runs change besides the files: every key and value of every hive of the registry, the services among
    // them (the machine's hive keeps them with their settings), each under its name (KeyName, ValueName): "<key>" for a
    // key, its type and bytes (Stored) for a value.
    static std::map<std::string, std::string> RegistryAndServices();
    static std::string KeyName(zv::win::RootKey root, const std::string& key);
    static std::string ValueName(zv::win::RootKey root, const std::string& key, const std::string& name);
    static std::string Stored(uint32_t type, const std::string& bytes);

    // The product's packages: "base" (programs, database and Java folders, links, registry entries,
    // a program to run, a service on demand) and "viewer" (viewer script, an automatic service and
    // a control that refuses to register); and user data in the install folder's "data".
    void ProductPackages();
    // The base package alone, its program "executable\setup.exe" running this shell text.
    void BasePackage(const std::string& setupProgram);
    // Plans both packages for a new install.
    void PlanProduct();

    // Two packages whose files the runs only unpack and copy: "base" (programs, documents, links, a registry entry
    // and a service, a file "notes.txt" and one into the folder "mine") and "extra", whose first entry fails its
    // checksum when `damagedExtra`; and their plan.
    static void TwoPackages(bool damagedExtra);
    void PlanTwoPackages();
    // The user's own files in the install folder: ones no run touches (a backup named like the product's among them),
    // ones a new install replaces (one of them read-only) and ones it removes (the obsolete runtime folder "vc8", a
    // copy of the installer).
    static void UserFolder();

    // The content page's Next: the packages named by their tree paths, with the edition's log line.
    void PlanNewInstall(const std::vector<ComponentEntry>& components);
    // The update page's Next: the checked patches, by name without ".zip".
    void PlanUpgrade(const std::vector<std::string>& patches);

    // Runs a worker in the mode on its own thread until it reports the end, with `sink` as its page where given; its
    // messages.
    std::vector<std::string> RunWorker(int mode, RecordingSink* sink = nullptr);
    // The progress page's start of a run (log closed before an uninstall or rollback), with `sink` as its page where
    // given, and, when the run left a rollback pending, the rollback page's uninstall run; the messages of each
    // worker.
    std::vector<std::vector<std::string>> RunAsTheWizard(int mode, RecordingSink* sink = nullptr);

    InstallPlan content_, update_;
};

inline constexpr const char* kInstallerName = "quillset.exe";
inline constexpr const char* kJavaHome = "D:\\P\\java8";
