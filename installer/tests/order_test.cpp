/*
 * Checks how CFileThread orders packages and patches before a run takes them. Each table row goes
 * to a comparison as a left and a right entry and says whether the left comes first, so a pair
 * that is false both ways round is a tie.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "quillset/file_thread.h"

namespace {

TEST(PackageOrder, NewInstallsTakePackagesByName) {
    struct Case {
        std::string left, right;
        bool less;
    } cases[] = {{"a.zip", "ab.zip", true},
                 {"B.zip", "a.zip", true},
                 {"a.zip", "a.zip", false},
                 {"b.zip", "A.zip", false},
                 // Code page 936 bytes decide: B0A1 before D2BB, although U+4E00 comes before U+554A.
                 {"啊.zip", "一.zip", true},
                 {"一.zip", "啊.zip", false},
                 {"z.zip", "一.zip", true},
                 // Texts that are the same in the code page still have an order.
                 {"\xE0\xB8\x81.zip", "\xE0\xB8\x82.zip", true},
                 {"\xE0\xB8\x82.zip", "\xE0\xB8\x81.zip", false}};
    // The second fields differ, so the a.zip pair would come out true if they were compared too.
    for (const auto& c : cases)
        EXPECT_EQ(CFileThread::CompareComponentByName({c.left, "x"}, {c.right, "y"}), c.less)
            << c.left << " " << c.right;
}

TEST(PackageOrder, UpgradesTakePatchesByTheirVersionNumbers) {
    struct Case {
        std::string left, right;
        bool less;
    } cases[] = {
        {"5.4.0.9.zip", "5.4.0.10.zip", true},     {"5.9.9.9.zip", "5.10.0.0.zip", true},
        {"5.4.zip", "5.4.0.1.zip", true},          {"patch.zip", "0.0.0.1.zip", true},
        {"5.4.0.1-fix.zip", "5.4.0.1.zip", false}, {"5.4.0.1.zip", "5.4.0.1-fix.zip", false},
        {"5.4.0.10.zip", "5.4.0.9.zip", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CFileThread::ComparePatchVersion({c.left, c.left}, {c.right, c.right}), c.less)
            << c.left << " " << c.right;
        // By file name up.py would never precede a.exe, so the true rows need the version to
        // decide.
        EXPECT_EQ(CFileThread::CompareExeEntryVersion({c.left, {"up.py", ""}}, {c.right, {"a.exe", ""}}), c.less);
    }
    std::vector<ComponentEntry> patches{{"5.4.0.10.zip", ""}, {"5.4.0.2.zip", ""}, {"5.3.9.9.zip", ""}};
    std::sort(patches.begin(), patches.end(), CFileThread::ComparePatchVersion);
    EXPECT_EQ(patches.front().first, "5.3.9.9.zip");
    EXPECT_EQ(patches.back().first, "5.4.0.10.zip");
}

}  // namespace
