// Package manifests: reading them out of the packages and splitting their values.
#include <array>

#include "quillset/globals.h"
#include "quillset/install_helper.h"
#include "quillset/plan_folder.h"
#include "zv/win/profile.h"

namespace {

// Unpacks the manifest of each zip package in a folder and turns it into a list of values, one per
// known key and in a fixed order. The loaders find the archives, extract one manifest at a time
// into a temporary folder and let ReadManifest append its values to the list stored under the
// archive's name. SplitManifestValue then cuts a single value into fields and pads them, so that
// callers can index them. The globals InstallDir and Language decide what is put into values and
// which manifest is looked for.
constexpr size_t kValueBuffer = 260;
constexpr const char* kSection = "general";

// The order is a contract: ReadManifest appends one value per key in this order, and values are
// then addressed by position, as FillDefaultManifest does with kManifestClient. Moving a key
// shifts the meaning of the positions after it.
constexpr std::array<const char*, kManifestValueCount> kManifestKeys = {"server",
                                                                        "client",
                                                                        "common",
                                                                        "ocx",
                                                                        "depends",
                                                                        "startmenu1",
                                                                        "startmenu2",
                                                                        "startmenu3",
                                                                        "startmenu4",
                                                                        "startmenu5",
                                                                        "startmenu6",
                                                                        "startmenu7",
                                                                        "startmenu8",
                                                                        "desktop1",
                                                                        "desktop2",
                                                                        "desktop3",
                                                                        "desktop4",
                                                                        "exefile1",
                                                                        "exefile2",
                                                                        "exefile3",
                                                                        "reg1",
                                                                        "reg2",
                                                                        "reg3",
                                                                        "reg4",
                                                                        "reg5",
                                                                        "reg6",
                                                                        "reg7",
                                                                        "reg8",
                                                                        "reg9",
                                                                        "reg10",
                                                                        "ifnotexistnotcopy",
                                                                        "service1",
                                                                        "service2",
                                                                        "service3",
                                                                        "service4",
                                                                        "service5"};

// Every "%name%" becomes the install folder. The search goes on after the inserted folder, so a
// folder that itself holds "%" signs is left as it is and the loop always ends.
void SubstituteInstallDir(std::string& value) {
    size_t from = 0;
    for (;;) {
        size_t open = value.find('%', from);
        if (open == std::string::npos) return;
        size_t close = value.find('%', open + 1);
        // A single "%" without a partner stays in the text as it is.
        if (close == std::string::npos) return;
        // The length covers both signs. With InstallDir "D:\App", "%x%\bin" has open 0 and close
        // 2, so three characters are replaced, the value becomes "D:\App\bin" and the search
        // resumes at 6.
        value.replace(open, close - open + 1, InstallDir);
        from = open + InstallDir.size();
    }
}

// Where one reading unpacks the manifests to read them: a folder of the installer's own for the install folder, or of
// its own program data while no install folder is chosen, the reading's alone, which goes with the reading; never the
// install folder itself, which no run has begun on yet, nor the installer's folder. Empty when it cannot be had, and
// nothing is unpacked.
class ManifestFolder {
public:
    ManifestFolder() : plan_(InstallDir) {}
    const std::string& Path() const { return plan_.Path(); }

private:
    PlanFolder plan_;
};

}  // namespace

// Empty items are dropped, so "a||b" and "|a|b|" both give "a" and "b", and an empty value gives
// an empty list.
TextList SplitTokens(const std::string& value, char separator) {
    TextList items;
    size_t pos = 0;
    while (pos < value.size()) {
        size_t end = value.find(separator, pos);
        if (end == std::string::npos) end = value.size();
        if (end > pos) items.push_back(value.substr(pos, end - pos));
        pos = end + 1;
    }
    return items;
}

// Guarantees a least number of fields for each kind. Since SplitTokens drops empty items, "||"
// separates fields just as "|" does, and an empty field in the middle does not keep its place.
TextList SplitManifestValue(ManifestValueKind kind, const std::string& value) {
    TextList fields = SplitTokens(value, '|');
    bool emptyFirst = kind != ManifestValueKind::ComponentPath && kind != ManifestValueKind::StartMenu;
    // Puts back an empty first field that SplitTokens has dropped: "||x" gives "x" alone, and the
    // insertion makes it "", "x", so "x" is the second field again. A single leading "|" does not
    // count.
    if (emptyFirst && value.rfind("||", 0) == 0) fields.insert(fields.begin(), std::string());
    size_t minimum = 0;
    switch (kind) {
        case ManifestValueKind::ComponentPath:
            minimum = 0;
            break;
        case ManifestValueKind::StartMenu:
        case ManifestValueKind::Desktop:
        case ManifestValueKind::RegistryEntry:
            minimum = 5;
            break;
        case ManifestValueKind::Program:
            minimum = 2;
            break;
        case ManifestValueKind::Service:
            // A missing third field must read "0" and not be empty. "svc" alone becomes "svc", "",
            // "0", and the padding below adds an empty fourth field.
            if (fields.size() < 3) fields.resize(2), fields.push_back("0");
            minimum = 4;
            break;
    }
    // Only lengthens the list; fields beyond the minimum are kept.
    if (fields.size() < minimum) fields.resize(minimum);
    return fields;
}

TextList SplitCommaList(const std::string& value) { return SplitTokens(value, ','); }

// ExtractZipEntry compares entry names exactly, so the case of Language matters: "en" looks for
// "manifest_en.ini" only.
std::string ManifestFileName() { return Language == "zh_cn" ? "manifest.ini" : "manifest_" + Language + ".ini"; }

// Appends to values without clearing it. A negative result means that the file is missing;
// otherwise it is the length reported for the last key alone.
int CInstallHelper::ReadManifest(const std::string& path, TextList& values) {
    if (!IsFileExist(path)) return -1;
    int length = 0;
    for (const char* key : kManifestKeys) {
        std::string value;
        length = static_cast<int>(zv::win::GetPrivateProfileString(kSection, key, "", value, kValueBuffer, path));
        for (char& c : value)
            if (c == '/') c = '\\';
        // Runs after the slashes are turned, so the inserted install folder keeps the form it has
        // in InstallDir.
        SubstituteInstallDir(value);
        values.push_back(std::move(value));
    }
    return length;
}

int CInstallHelper::ReadManifestProductName(const std::string& path, std::string& name) {
    if (!IsFileExist(path)) return -1;
    return static_cast<int>(zv::win::GetPrivateProfileString(kSection, "productname", "", name, kValueBuffer, path));
}

// Stands in for a manifest that could not be extracted: all values are empty except the client
// one. For "app.zip" that is "client\app||app||3", which splits into "client\app", "app" and "3".
void CInstallHelper::FillDefaultManifest(const std::string& zipName, TextList& values) {
    // The list may already hold values, so positions count from its old end.
    size_t first = values.size();
    values.resize(first + kManifestValueCount);
    size_t slash = zipName.find_last_of("\\/");
    std::string base = slash == std::string::npos ? zipName : zipName.substr(slash + 1);
    // Cuts at the last dot only: "app.1.zip" gives "app.1".
    if (size_t dot = base.rfind('.'); dot != std::string::npos) base.resize(dot);
    values[first + kManifestClient] = "client\\" + base + "||" + base + "||3";
}

// A package without a readable manifest still gets an entry, filled with defaults. The returned
// status is that of the last archive, or 0 when the folder holds none.
int CInstallHelper::LoadPackageManifests(const std::string& folder, ManifestMap& manifests) {
    std::vector<std::string> zips;
    FindFiles(folder + "\\*.zip", zips);
    int status = 0;
    const ManifestFolder unpacked;
    const std::string temp = unpacked.Path();
    for (const auto& zip : zips) {
        const std::string manifest = ManifestFileName();
        TextList values;
        // Each archive's manifest lands under the same name in the one folder, so it has to be
        // read before the next one is unpacked.
        status = ExtractZipEntry(folder + "\\" + zip, temp, manifest);
        if (status != 0)
            FillDefaultManifest(zip, values);
        else
            status = ReadManifest(temp + manifest, values);
        manifests.emplace(zip, std::move(values));
    }
    return status;
}

// Stricter than LoadPackageManifests: no defaults are filled in, and the first archive that fails
// to extract ends the loading with its code. Entries added before that stay in the map.
int CInstallHelper::LoadPatchManifests(const std::string& folder, ManifestMap& manifests) {
    std::vector<std::string> zips;
    FindFiles(folder + "\\*.zip", zips);
    int status = 0;
    const ManifestFolder unpacked;
    const std::string temp = unpacked.Path();
    for (const auto& zip : zips) {
        const std::string manifest = ManifestFileName();
        int extracted = ExtractZipEntry(folder + "\\" + zip, temp, manifest);
        if (extracted != 0) return extracted;
        if (!IsFileExist(temp + manifest)) return 0;
        TextList values;
        status = ReadManifest(temp + manifest, values);
        manifests.emplace(zip, std::move(values));
    }
    return status;
}

// Looks only at the first archive found. Without an archive the result is 0 and name is left
// alone, so a caller has to check name as well.
int CInstallHelper::ReadPackageProductName(const std::string& folder, std::string& name) {
    std::vector<std::string> zips;
    FindFiles(folder + "\\*.zip", zips);
    if (zips.empty()) return 0;
    const std::string manifest = ManifestFileName();
    const ManifestFolder unpacked;
    const std::string temp = unpacked.Path();
    int extracted = ExtractZipEntry(folder + "\\" + zips.front(), temp, manifest);
    if (extracted != 0) return extracted;
    if (!IsFileExist(temp + manifest)) return -1;
    ReadManifestProductName(temp + manifest, name);
    return 0;
}
