/*
 * Exercises the registry calls against hive files kept below a temporary root: creating, reading,
 * listing and deleting keys and values, and writing or deleting a whole tree at once. Failures are
 * brought about with switches that refuse reads or writes, for everything or from one key down,
 * and by spoiling the hive file itself. A test that sets such a switch clears it again before it
 * goes on to calls that must succeed.
 */
#include "zv/win/registry.h"

#include <gtest/gtest.h>

#include <fstream>

#include "zv/win/error.h"
#include "zv_temp_root.h"

namespace zv::win {
namespace {

using testing::TempRoot;

constexpr RootKey HKLM = RootKey::LocalMachine;

std::string ReadText(RootKey root, const std::string& key, const std::string& name) {
    char buf[256] = {};
    size_t size = sizeof buf;
    if (RegQueryValue(root, key, name, nullptr, buf, &size) != kErrorSuccess) return "<none>";
    return std::string(buf, size);
}

TEST(Registry, KeysAndValuesIgnoreLetterCaseAndPersist) {
    TempRoot root;
    // Creates the missing levels on the way too, as the lookup of the middle key Morvanta shows
    // next.
    ASSERT_EQ(RegCreateKey(HKLM, "Software\\Wow6432Node\\Morvanta\\tonelqx\\Install"), kErrorSuccess);
    EXPECT_TRUE(RegKeyExists(HKLM, "SOFTWARE\\wow6432node\\MORVANTA"));
    EXPECT_FALSE(RegKeyExists(RootKey::CurrentUser, "Software\\Wow6432Node"));
    // The array counts its closing null: five characters make a size of 6, and that is what later
    // queries must report.
    const char dir[] = "D:\\P\\";
    ASSERT_EQ(
        RegSetValue(HKLM, "software\\wow6432node\\morvanta\\tonelqx\\install", "Directory", kRegSz, dir, sizeof dir),
        kErrorSuccess);
    // Neither the backslash at the end of the key nor the other letter case of the name may
    // matter.
    EXPECT_EQ(ReadText(HKLM, "Software\\Wow6432Node\\Morvanta\\tonelqx\\Install\\", "DIRECTORY"),
              std::string(dir, sizeof dir));

    uint32_t type = 0;
    // A query without a buffer succeeds and tells the size needed, even though the size passed in
    // is 0.
    size_t size = 0;
    EXPECT_EQ(
        RegQueryValue(HKLM, "Software\\Wow6432Node\\Morvanta\\tonelqx\\Install", "Directory", &type, nullptr, &size),
        kErrorSuccess);
    EXPECT_EQ(type, kRegSz);
    EXPECT_EQ(size, sizeof dir);
    // Three bytes cannot hold the six stored. The call fails but still sets the size to 6, so a
    // caller can come back with a larger buffer.
    char small[3];
    size = sizeof small;
    EXPECT_EQ(
        RegQueryValue(HKLM, "Software\\Wow6432Node\\Morvanta\\tonelqx\\Install", "Directory", &type, small, &size),
        kErrorMoreData);
    EXPECT_EQ(size, sizeof dir);
    EXPECT_EQ(RegQueryValue(HKLM, "Software\\Wow6432Node\\Morvanta\\tonelqx\\Install", "Other", &type, small, &size),
              kErrorFileNotFound);
    // Setting a value does not create its key; a caller has to create that first.
    EXPECT_EQ(RegSetValue(HKLM, "Software\\Missing", "x", kRegSz, "", 1), kErrorFileNotFound);
}

TEST(Registry, BinaryDataAndOddNamesSurviveTheHiveFile) {
    TempRoot root;
    const std::string key = "Software\\名 with space\\%odd%";
    ASSERT_EQ(RegCreateKey(RootKey::CurrentUser, key), kErrorSuccess);
    // Bytes that a text file made of lines cannot hold as they are: a null, line and field
    // separators, the percent sign and a byte above 127.
    const char data[] = {'\0', '\n', '\t', '%', 'z', '\x80'};
    // The empty name is a valid one and stands for the key's unnamed value.
    ASSERT_EQ(RegSetValue(RootKey::CurrentUser, key, "", kRegBinary, data, sizeof data), kErrorSuccess);
    ASSERT_EQ(RegSetValue(RootKey::CurrentUser, key, "line\nbreak", kRegSz, "", 0), kErrorSuccess);
    EXPECT_EQ(ReadText(RootKey::CurrentUser, key, ""), std::string(data, sizeof data));
    EXPECT_EQ(ReadText(RootKey::CurrentUser, key, "LINE\nBREAK"), "");
}

TEST(Registry, KeysWithSubKeysCannotBeDeletedDirectly) {
    TempRoot root;
    // The sub-keys are expected as b, then C. Plain byte order would put the capital C first.
    RegCreateKey(HKLM, "Software\\A\\b");
    RegCreateKey(HKLM, "Software\\A\\C");
    EXPECT_EQ(RegDeleteKey(HKLM, "Software\\A"), kErrorAccessDenied);
    std::string name;
    EXPECT_EQ(RegEnumKey(HKLM, "Software\\A", 0, &name), kErrorSuccess);
    EXPECT_EQ(name, "b");
    EXPECT_EQ(RegEnumKey(HKLM, "Software\\A", 1, &name), kErrorSuccess);
    EXPECT_EQ(name, "C");
    // An index past the end gives its own error, which tells a finished listing from a key that is
    // missing, as with the last listing below.
    EXPECT_EQ(RegEnumKey(HKLM, "Software\\A", 2, &name), kErrorNoMoreItems);
    EXPECT_EQ(RegEnumValue(HKLM, "Software\\A", 0, &name), kErrorNoMoreItems);
    ASSERT_EQ(RegSetValue(HKLM, "Software\\A", "Value", kRegSz, "", 0), kErrorSuccess);
    EXPECT_EQ(RegEnumValue(HKLM, "Software\\A", 0, &name), kErrorSuccess);
    EXPECT_EQ(name, "Value");
    EXPECT_EQ(RegEnumValue(HKLM, "Software\\A", 1, &name), kErrorNoMoreItems);
    EXPECT_EQ(RegEnumValue(HKLM, "Software\\Missing", 0, &name), kErrorFileNotFound);
    EXPECT_EQ(RegDeleteKey(HKLM, "Software\\A\\B"), kErrorSuccess);
    EXPECT_EQ(RegDeleteKey(HKLM, "Software\\A\\c"), kErrorSuccess);
    // With its sub-keys gone the key can be deleted, although it still holds a value.
    EXPECT_EQ(RegDeleteKey(HKLM, "Software\\A"), kErrorSuccess);
    EXPECT_EQ(RegDeleteKey(HKLM, "Software\\A"), kErrorFileNotFound);
}

// A key tree is made and deleted in one write: all of it or none.
TEST(Registry, ATreeIsWrittenAndDeletedWhole) {
    TempRoot root;
    // Lists just the key without values; T and Sub come into being through the values written to
    // them.
    const std::vector<std::string> keys = {"Software\\T\\Empty"};
    const std::vector<RegValueWrite> values = {{"Software\\T", "v", kRegSz, std::string("x", 2)},
                                               {"Software\\T\\Sub", "w", kRegSz, std::string("y", 2)}};
    // The refusal covers one key deep in the tree. T and T\Empty could be written by themselves,
    // so finding T missing shows that nothing was written ahead of the failure.
    RefuseRegistryWritesForTesting(true, "Software\\T\\Sub");
    EXPECT_EQ(RegWriteTogether(HKLM, keys, values), kErrorAccessDenied);
    EXPECT_FALSE(RegKeyExists(HKLM, "Software\\T")) << "nothing of a refused tree is written";
    RefuseRegistryWritesForTesting(false);
    ASSERT_EQ(RegWriteTogether(HKLM, keys, values), kErrorSuccess);
    EXPECT_TRUE(RegKeyExists(HKLM, "Software\\T\\Empty"));
    EXPECT_EQ(ReadText(HKLM, "Software\\T", "v"), std::string("x", 2));
    EXPECT_EQ(ReadText(HKLM, "Software\\T\\Sub", "w"), std::string("y", 2));

    // Refused at the top or at a sub-key, the deletion must leave the value in the lowest key as
    // it was.
    for (const char* refused : {"Software\\T", "Software\\T\\Sub"}) {
        RefuseRegistryWritesForTesting(true, refused);
        EXPECT_EQ(RegDeleteTree(HKLM, "Software\\T"), kErrorAccessDenied) << refused;
        RefuseRegistryWritesForTesting(false);
        EXPECT_EQ(ReadText(HKLM, "Software\\T\\Sub", "w"), std::string("y", 2)) << refused;
    }
    EXPECT_EQ(RegDeleteTree(HKLM, "Software\\T"), kErrorSuccess);
    EXPECT_FALSE(RegKeyExists(HKLM, "Software\\T"));
    // Deleting a tree takes the named key and what lies below it, but not its parent.
    EXPECT_TRUE(RegKeyExists(HKLM, "Software"));
    EXPECT_EQ(RegDeleteTree(HKLM, "Software\\T"), kErrorFileNotFound);
}

TEST(Registry, RefusedWritesAndABrokenHiveFileFailCleanly) {
    TempRoot root;
    RegCreateKey(HKLM, "Software\\K");
    RefuseRegistryWritesForTesting(true);
    EXPECT_EQ(RegCreateKey(HKLM, "Software\\New"), kErrorAccessDenied);
    EXPECT_EQ(RegSetValue(HKLM, "Software\\K", "v", kRegSz, "", 1), kErrorAccessDenied);
    EXPECT_EQ(RegCreateKey(HKLM, "Software\\K"), kErrorSuccess) << "opening an existing key writes nothing";
    RefuseRegistryWritesForTesting(false);
    // Given a key, the refusal holds for it and the keys below it, in any letter case, and leaves
    // its neighbours writable.
    RefuseRegistryWritesForTesting(true, "software\\k");
    EXPECT_EQ(RegSetValue(HKLM, "Software\\K", "v", kRegSz, "", 1), kErrorAccessDenied);
    EXPECT_EQ(RegCreateKey(HKLM, "Software\\K\\Sub"), kErrorAccessDenied);
    EXPECT_EQ(RegCreateKey(HKLM, "Software\\Other"), kErrorSuccess);
    RefuseRegistryWritesForTesting(false);
    RegSetValue(HKLM, "Software\\K", "v", kRegSz, "x", 2);
    // The same key and value under the other root, to show that a refused read is bound to the
    // root it was set for.
    RegCreateKey(RootKey::CurrentUser, "Software\\K");
    RegSetValue(RootKey::CurrentUser, "Software\\K", "v", kRegSz, "x", 2);
    RefuseRegistryReadsForTesting(true, HKLM, "software\\k");
    size_t size = 0;
    EXPECT_EQ(RegQueryValue(HKLM, "Software\\K", "v", nullptr, nullptr, &size), kErrorAccessDenied);
    // Other is not covered by the refusal, so the query gets as far as finding that the value is
    // missing.
    EXPECT_EQ(RegQueryValue(HKLM, "Software\\Other", "v", nullptr, nullptr, &size), kErrorFileNotFound);
    EXPECT_EQ(RegQueryValue(RootKey::CurrentUser, "Software\\K", "v", nullptr, nullptr, &size), kErrorSuccess);
    RefuseRegistryReadsForTesting(false);
    EXPECT_EQ(RegQueryValue(HKLM, "Software\\K", "v", nullptr, nullptr, &size), kErrorSuccess);

    // Appends malformed and cut-off lines behind the good ones. The keys before them must still be
    // read, and a further key must still be accepted.
    std::ofstream(root.path() + "/registry/HKEY_LOCAL_MACHINE.reg", std::ios::app) << "V x %zz 4 GARBAGE\nV\n\n K\n";
    EXPECT_TRUE(RegKeyExists(HKLM, "Software\\K"));
    EXPECT_EQ(RegCreateKey(HKLM, "Software\\K2"), kErrorSuccess);
}

TEST(Registry, SettingChangesAreRecorded) {
    TempRoot root;
    BroadcastSettingChange("Environment");
    // Compares the whole list, so one broadcast must leave exactly one entry.
    EXPECT_EQ(SettingChangesForTesting(), std::vector<std::string>{"Environment"});
}

}  // namespace
}  // namespace zv::win
