// Where the product's records say it is installed, read for a folder that the product key does not record as the
// product's ("Directory" lost, or never written by an install of an earlier version). The records are the product
// key's record of the JAVA_HOME the product set, which is its install folder followed by its Java folder; the program
// of the service controller that every install makes, never listed, which lies in the folder it was made for, whether
// that folder still stands or not; the programs of the services the product listed, each in the product's folder it
// lies in; and the records of runs of the product that ended installers left unfinished in the installer's store, each
// naming its install folder. A record only ever keeps a folder from being taken as the product's: none makes a folder
// the product's by itself.
#pragma once

#include <string>
#include <vector>

struct ProductRecords {
    bool nameTheFolder = false;       // a record names the folder looked at
    std::vector<std::string> others;  // the other folders they name, Windows form, ending with a backslash, each once
};

// What the product's records name, beside the folder (Windows form).
ProductRecords ReadProductRecords(const std::string& folder);

// What an uninstall started in a folder finds there where the product key records no install folder.
enum class FolderVerdict {
    Product,              // the product is installed there: the folder holds its version file, is no drive's root,
                          // and no record of the product names another folder
    NoProduct,            // no product key stands: the product is not installed
    NotTheInstallFolder,  // the product key stands, but not for this folder; or the uninstaller knows no product
};
struct FolderFinding {
    FolderVerdict verdict = FolderVerdict::NoProduct;
    ProductRecords records;
};
FolderFinding FindProductWithoutFolderRecord(const std::string& folder);
// What the page and the log say of a folder (Windows form, ending with a backslash) that was not found the product's:
// that no product is installed, or that the folder is not the product's install folder, naming the folders that the
// records name, those that no longer stand marked so.
std::string FolderRefusalText(const std::string& folder, const FolderFinding& found);

// The program that a service's image path starts: the quoted part of one that begins with a quote, else all of it.
std::string ServiceProgram(const std::string& imagePath);
// The folder (Windows form, ending with a backslash) that the service controller standing now was made for, as the
// path of its program spells it: the folder its program "Executable\ServiceControl.exe" lies in; empty where no
// controller stands (one whose deletion is pending is going) or its program lies in no such place.
std::string ServiceControllerFolder();
// Whether two paths (Windows form) name one folder as the file system finds them: the same path once repeated
// separators, "." and ".." and the drive letter's case are set aside, or, where both stand, the same folder.
bool SameFolder(const std::string& a, const std::string& b);
