// Where one reading of the plan of a run unpacks what it reads (the packages' manifests) before any run begins: a
// folder of the installer's own beside the record of runs into the install folder, or in the installer's own folder of
// the program data while no install folder is chosen, never one of the install folder or the installer's folder, so
// that an installer ended then leaves nothing there. Each reading has a folder of its own, held locked while the
// reading lasts, so that two installers reading for one install folder never share or remove each other's files.
#pragma once

#include <string>

#include "zv/win/held_folder.h"

class PlanFolder {
public:
    // Makes the reading's folder for a run into `installDir`; empty: none chosen yet.
    explicit PlanFolder(const std::string& installDir);
    // The folder goes with what it holds, and so does the store it was made in, unless an installer holds the store
    // or it holds anything else.
    ~PlanFolder();
    PlanFolder(const PlanFolder&) = delete;
    PlanFolder& operator=(const PlanFolder&) = delete;

    // Windows form, ending with a backslash; empty when no folder could be had.
    const std::string& Path() const { return path_; }

    // Removes the folders of readings for `installDir` that no reading holds any more: those of installers that were
    // ended as they read.
    static void RemoveLeft(const std::string& installDir);

private:
    std::string installDir_;
    zv::win::HeldFolder store_, folder_;
    std::string name_, path_;
};
