// The installer's worker: one thread that performs the install, upgrade or uninstall run chosen by
// InstallMode and reports to its owner page; and the operations the runs share: links, program and
// script runners, the Java environment, component versions and the package orders.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "quillset/install_plan.h"
#include "quillset/install_sink.h"

class UserEntries;

class CFileThread {
public:
    CFileThread() = default;
    CFileThread(const CFileThread&) = delete;
    CFileThread& operator=(const CFileThread&) = delete;
    // Waits for a started thread to end.
    ~CFileThread();

    // The page that receives the messages and holds the plans; set before Start.
    void SetOwner(IInstallSink* owner) { m_pOwner = owner; }
    // Starts the thread, which performs Run once; false when no thread could be created.
    bool Start();
    // Waits for the started thread; never call it from a handler of this worker's messages.
    void WaitForEnd();

    // The run chosen by InstallMode (0 install, 1 upgrade, any other uninstall), then position
    // 20 and the finished message, whatever the run did. Returns the thread's exit code, 0.
    int Run();
    // The failure flag (0 or -1); -1 at once without an owner or its plan.
    int InstallRun();
    int UpgradeRun();
    // Always 0.
    int UninstallRun();

    // Links and their record "shortcut.ini" in the install folder. Where the product's recorded folder no longer
    // stands, its links go by the record in the folder it was moved to (`movedTo`, where given), which stays there.
    int CreateShortcuts(ShortcutEntrySet* desktopEntries, ShortcutEntrySet* startMenuEntries);
    int RemoveShortcuts(const std::string& movedTo = {});

    // Runners
    void RunProgram(const std::string& program, const std::string& parameters);
    // The script's exit code; kScriptNotStarted when the interpreter could not be started.
    uint32_t RunPythonScript(const std::string& scriptName);
    void DeleteIconCache();

    // Java environment and component versions
    int SetJavaEnvironment(const std::string& javaHome);
    // The machine's JAVA_HOME goes only while the registry holds the product's own, `javaHome` as the install recorded
    // it (empty: none is known); the PATH entry stays with `keepPathEntry`: it stood there before the product's first
    // install.
    int RemoveJavaEnvironment(const std::string& javaHome, bool keepPathEntry = false);
    VersionList& CollectJarVersions(const VersionList& planVersions, VersionList& result);
    // Whether the machine's environment holds a JAVA_HOME.
    bool HasJavaHome();
    bool IsOldJdkInstalled();

    // Package orders: strict "less than" for std::sort
    static bool CompareComponentByName(const ComponentEntry& left, const ComponentEntry& right);
    static bool ComparePatchVersion(const ComponentEntry& left, const ComponentEntry& right);
    static bool CompareExeEntryVersion(const ExeFileEntry& left, const ExeFileEntry& right);

private:
    // Messages to the owner page; nothing goes out without one.
    void SendProgress(int position);
    void SendStatus(std::string_view text);

    // The start of the install and the upgrade run: the bar at `position`, the owner's plan that `plan` names, the
    // install folder locked for the run, a run left unfinished there taken back, the run's record begun (as an
    // upgrade's with `upgrade`), what stands in the folder listed where it is not the product's yet, the product's
    // uninstall entry deleted and the install folder made ready; null without
    // an owner (nothing sent), without that plan, or when no run may begin: another installer works on the folder, the
    // installer's store for it can be changed by another user, or the unfinished run could not be taken back whole
    // (the run is then reported as failed, its rollback as not finished, RunRefusal says why, and nothing changed).
    InstallPlan* BeginRun(InstallPlan* (IInstallSink::*plan)(), int position, bool upgrade);
    // The rollback of a failed upgrade: what the run did goes back, by its record and its registry way back; the
    // installed product, its links and its key stay.
    void RollbackUpgrade();
    // The end of the install and the upgrade run: the plan's services and controls, the bar moved from `position`
    // on, what stood in the folder before a first install recorded, and EndRun's result for `failed`, which a record
    // that could not be written makes a failure.
    int FinishRun(const InstallPlan& plan, int position, int failed);
    // What stood in the install folder before the product's first install there: in the product's folder, as its
    // record says; in another, as the run listed it when it began.
    UserEntries StoodBefore() const;

    IInstallSink* m_pOwner = nullptr;
    std::thread m_thread;
    // What stood in the install folder as the product's first install there began, recorded as the run ends.
    std::vector<std::string> m_userEntries;
    // Whether the run began in the folder the product is installed in, whose record tells what stood there before.
    bool m_productFolder = false;
};

// True when `text` ends with `suffix`, bytes compared; false when either is missing.
bool EndsWith(const char* text, const char* suffix);

inline constexpr uint32_t kScriptNotStarted = 0xFFFFFFFF;

inline constexpr const char* kJavaPathEntry = "%JAVA_HOME%\\bin;%JAVA_HOME%\\jre\\bin";
