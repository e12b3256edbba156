/*
 * Checks the helper's work on the registry: values written and read, manifest texts turned into
 * registry data, key trees deleted, and the system's environment variables edited as lists. The
 * list tests set Path through SetPath, let the helper change it and read it back through Path.
 * Where a call must fail, the test either names something that does not exist or switches on the
 * refusal of registry writes, which then holds for the rest of that test.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "installer_fixture.h"

namespace {

using zv::win::RootKey;

class RegistryEnvTest : public InstallerTest {
protected:
    // Written as Path and read as PATH, so the list tests also depend on variable names ignoring
    // case.
    void SetPath(const std::string& value) { helper().SetSystemEnv("Path", zv::win::kRegExpandSz, value); }
    std::string Path() {
        std::string v;
        helper().ReadSystemEnv("PATH", &v);
        return v;
    }
};

TEST_F(RegistryEnvTest, ValuesAreWrittenAndReadWithinTheirLimits) {
    // With -1 as the size the helper takes the length from the text itself.
    EXPECT_EQ(helper().WriteRegValue(RootKey::LocalMachine, ProductKey, "Directory", "D:\\P\\", -1, zv::win::kRegSz),
              0);
    std::string value;
    EXPECT_EQ(helper().ReadRegValue(ProductKey, "Directory", value), 0);
    EXPECT_EQ(value, "D:\\P\\");
    uint32_t type = 0;
    size_t size = 0;
    // Without a data buffer the query gives only the size: five characters and the zero make 6.
    zv::win::RegQueryValue(RootKey::LocalMachine, ProductKey, "Directory", &type, nullptr, &size);
    EXPECT_EQ(size, 6u) << "the terminating zero is stored";

    // Texts are read whole, whatever their length: a folder of 60 Chinese characters takes 180 bytes.
    const std::string folder = "D:\\" + [] {
        std::string text;
        for (int i = 0; i < 60; ++i) text += "长";
        return text;
    }() + "\\";
    // With their terminating zero the first two texts take 128 and 129 bytes.
    for (const std::string& text : {std::string(127, 'a'), std::string(128, 'a'), std::string(5000, 'b'), folder}) {
        helper().WriteRegValue(RootKey::LocalMachine, "Software\\T", "text", text.c_str(), -1, zv::win::kRegSz);
        // Cleared so that the text of the round before cannot pass for this one's.
        value.clear();
        EXPECT_EQ(helper().ReadRegValue("Software\\T", "text", value), 0) << text.size();
        EXPECT_EQ(value, text);
    }
    EXPECT_EQ(helper().ReadRegValue("Software\\T", "none", value), -1);

    // Both writes below must now fail, the one to a key this test has not made and the one to the
    // key the loop above wrote.
    zv::win::RefuseRegistryWritesForTesting(true);
    EXPECT_EQ(helper().WriteRegValue(RootKey::CurrentUser, "Software\\New", "v", "x", -1, zv::win::kRegSz), -1);
    EXPECT_EQ(helper().WriteRegValue(RootKey::LocalMachine, "Software\\T", "v", "x", -1, zv::win::kRegSz), -1);
}

TEST_F(RegistryEnvTest, ManifestTextsConvertToRegistryData) {
    // A row gives the text and type name, then the expected result, type, size and bytes, lowest
    // byte first. 12abc reports -1 but still delivers 12. 4294967295 stops at the largest signed
    // 32-bit number, FF FF FF 7F, and 5000000000 as a REG_QWORD at FF FF FF FF with four zero
    // bytes after it. 258 is 1 * 256 + 2, hence 2, 1. A type name that is not known, the
    // lower-case reg_sz among them, gives -1 as result and type, with the text and its zero as
    // data.
    struct Case {
        std::string text, typeName;
        int result, type, size;
        std::vector<uint8_t> data;
    } cases[] = {
        {"12abc", "REG_DWORD", -1, 4, 4, {12, 0, 0, 0}},
        {"-2", "REG_DWORD", 0, 4, 4, {0xFE, 0xFF, 0xFF, 0xFF}},
        {"4294967295", "REG_DWORD", 0, 4, 4, {0xFF, 0xFF, 0xFF, 0x7F}},
        {"5000000000", "REG_QWORD", 0, 11, 8, {0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0}},
        {"258", "REG_QWORD", 0, 11, 8, {2, 1, 0, 0, 0, 0, 0, 0}},
        {"D:\\P\\", "REG_SZ", 0, 1, 6, {'D', ':', '\\', 'P', '\\', 0}},
        {"%JAVA_HOME%", "REG_EXPAND_SZ", 0, 2, 12, {'%', 'J', 'A', 'V', 'A', '_', 'H', 'O', 'M', 'E', '%', 0}},
        {"a", "REG_MULTI_SZ", 0, 7, 2, {'a', 0}},
        {"abc", "REG_BINARY", -1, -1, 4, {'a', 'b', 'c', 0}},
        {"abc", "reg_sz", -1, -1, 4, {'a', 'b', 'c', 0}},
    };
    for (const auto& c : cases) {
        std::vector<uint8_t> data;
        int size = 0, type = 0;
        EXPECT_EQ(helper().ConvertRegValue(c.text, c.typeName, data, size, type), c.result) << c.text << c.typeName;
        EXPECT_EQ(type, c.type) << c.text;
        EXPECT_EQ(size, c.size) << c.text;
        EXPECT_EQ(data, c.data) << c.text;
    }
}

TEST_F(RegistryEnvTest, KeyTreesAreDeletedDepthFirst) {
    // A key that does not exist counts as deleted.
    EXPECT_EQ(helper().DeleteRegTree("Software\\Missing", RootKey::LocalMachine), 1);
    // A has two subkeys, so the deletion must go down more than one level and over several keys
    // beside each other.
    for (const char* k : {"Software\\T\\A\\x", "Software\\T\\A\\y", "Software\\T\\B"})
        zv::win::RegCreateKey(RootKey::CurrentUser, k);
    EXPECT_EQ(helper().DeleteRegTree("Software\\T", RootKey::CurrentUser), 1);
    EXPECT_FALSE(zv::win::RegKeyExists(RootKey::CurrentUser, "Software\\T"));
    EXPECT_TRUE(zv::win::RegKeyExists(RootKey::CurrentUser, "Software"));

    // The key is made before writes are refused; were it missing, the deletion would report 1 as
    // above.
    zv::win::RegCreateKey(RootKey::CurrentUser, "Software\\T\\A");
    zv::win::RefuseRegistryWritesForTesting(true);
    EXPECT_EQ(helper().DeleteRegTree("Software\\T", RootKey::CurrentUser), 0);
}

TEST_F(RegistryEnvTest, EnvironmentListsAreEditedByWholeEntries) {
    SetPath("A;B");
    // The last argument chooses the place: 2 puts the entry in front of the list, 1 at its end.
    EXPECT_EQ(helper().AddToEnvList("PATH", "X", 2), 1);
    EXPECT_EQ(Path(), "X;A;B");
    SetPath("A;B");
    EXPECT_EQ(helper().AddToEnvList("PATH", "X", 1), 1);
    EXPECT_EQ(Path(), "A;B;X");

    // find is the position of the entry's first character in the list, -1 when it is not there: in
    // A;XB;X the X that counts is at 5, not the one at 2. Removing the last entry leaves the
    // semicolon before it, and an entry may itself be two joined by a semicolon.
    struct Case {
        std::string before, entry, after;
        int find;
    } cases[] = {
        {"X;A;B", "X", "A;B", 0},
        {"A;B;X", "X", "A;B;", 4},
        {"A;XB;X", "X", "A;XB;", 5},  // an entry inside another one is not it
        {"A;BX", "X", "A;BX", -1},
        {"P;%JAVA_HOME%\\bin;%JAVA_HOME%\\jre\\bin;Q", "%JAVA_HOME%\\bin;%JAVA_HOME%\\jre\\bin", "P;Q", 2},
    };
    for (const auto& c : cases) {
        SetPath(c.before);
        // The search comes first, as the removal changes the list it looks in.
        EXPECT_EQ(helper().FindInEnvList("PATH", c.entry), c.find) << c.before;
        // The result is 1 even for A;BX, where there is nothing to remove and the list stays as it
        // was.
        EXPECT_EQ(helper().RemoveFromEnvList("PATH", c.entry), 1);
        EXPECT_EQ(Path(), c.after) << c.before;
    }
    // Windows programs take a setting change with this text as the sign to read their environment
    // again.
    EXPECT_EQ(zv::win::SettingChangesForTesting().back(), "Environment");
}

TEST_F(RegistryEnvTest, MissingVariablesAreLogged) {
    // A null target is allowed, and a missing variable gives length 0.
    EXPECT_EQ(helper().ReadSystemEnv("NONE", nullptr), 0u);
    EXPECT_EQ(helper().AddToEnvList("NONE", "X", 2), 0);
    EXPECT_EQ(helper().FindInEnvList("NONE", "X"), -1);
    EXPECT_EQ(helper().RemoveFromEnvList("NONE", "X"), 0);
    EXPECT_EQ(helper().DeleteSystemEnv("NONE"), 0);
    const std::string cannotRead = ErrorLine("无法读取环境变量注册表");
    // Five failing calls leave five lines, of which only the last names the variable.
    EXPECT_EQ(LogBytes(), cannotRead + cannotRead + cannotRead + cannotRead + ErrorLine("获取环境变量NONE失败"));

    EXPECT_EQ(helper().SetSystemEnv("JAVA_HOME", zv::win::kRegSz, "D:\\P\\java"), 1);
    std::string v;
    // Nine characters and the terminating zero make 10; the lower-case name finds the same
    // variable.
    EXPECT_EQ(helper().ReadSystemEnv("java_home", &v), 10u);
    EXPECT_EQ(v, "D:\\P\\java");
    EXPECT_EQ(helper().DeleteSystemEnv("JAVA_HOME"), 1);
    EXPECT_EQ(helper().IsWow64(), 1);
}

}  // namespace
