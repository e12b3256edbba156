/*
 * Writes component lists into a version record below a temporary root and checks what is on disk
 * and what the readers give back. A test goes through helper().WriteVersionFile or plants its own
 * bytes with TempRoot::Write, then parses the XML again with Components or asks the ReadInstalled
 * methods. Components loads the document from disk, so it has to run before a test looks at
 * doc.RootElement(), and one document can be passed in again after each write.
 */
#include <gtest/gtest.h>
#include <tinyxml.h>

#include <filesystem>

#include "installer_fixture.h"

namespace {

using zv::win::testing::TempRoot;

class VersionFileTest : public InstallerTest {
protected:
    // The doubled separator is part of the expected value: the nesting test compares the log byte
    // for byte with a message that ends in this path.
    const std::string path_ = "D:\\P\\\\tonelqx_version.xml";
    const std::string lines_ = "D:\\P\\quorl_version.txt";

    // "name version installtime [history...]" of each component, for comparing whole files.
    std::vector<std::string> Components(TiXmlDocument& doc) {
        EXPECT_TRUE(doc.LoadFile(TempRoot::Linux(path_).c_str()));
        std::vector<std::string> out;
        for (TiXmlElement* c = doc.RootElement()->FirstChildElement(); c; c = c->NextSiblingElement()) {
            std::string s = std::string(c->Value()) + " " + c->Attribute("version") + " " + c->Attribute("installtime");
            for (TiXmlElement* h = c->FirstChildElement("history"); h; h = h->NextSiblingElement("history"))
                s += std::string(" [") + h->Attribute("version") + " " + h->Attribute("installtime") + "]";
            out.push_back(s);
        }
        return out;
    }
};

TEST_F(VersionFileTest, WritesRecordEveryComponentWithItsHistory) {
    // The root's version becomes 5.4.0 although the components say 5.4.1 and 6.0.1, so it is not
    // taken from either of them.
    helper().WriteVersionFile("D:\\P\\", {{"tonelrz", "5.4.1"}, {"tonel-base", "6.0.1"}}, "2023-05-17 09:42", "zh_cn",
                              64);
    TiXmlDocument doc;
    EXPECT_EQ(Components(doc),
              (std::vector<std::string>{"tonelrz 5.4.1 2023-05-17 09:42 [5.4.1 2023-05-17 09:42]",
                                        "tonel-base 6.0.1 2023-05-17 09:42 [6.0.1 2023-05-17 09:42]"}));
    EXPECT_EQ(std::string(doc.RootElement()->Value()), "tonelqx");
    EXPECT_STREQ(doc.FirstChild()->ToDeclaration()->Encoding(), "GB2312");
    EXPECT_STREQ(doc.RootElement()->Attribute("version"), "5.4.0");
    EXPECT_STREQ(doc.RootElement()->Attribute("bit"), "64");
    EXPECT_FALSE(TempRoot::Exists(lines_));

    // The name is matched without regard to case and keeps its first spelling. The update replaces
    // version and time, appends to the history and leaves tonel-base alone, which is not in the
    // list.
    helper().WriteVersionFile("D:\\P\\", {{"TONELRZ", "5.4.2"}}, "2023-06-01 10:05", "en", 64);
    EXPECT_EQ(Components(doc), (std::vector<std::string>{
                                   "tonelrz 5.4.2 2023-06-01 10:05 [5.4.1 2023-05-17 09:42] [5.4.2 2023-06-01 10:05]",
                                   "tonel-base 6.0.1 2023-05-17 09:42 [6.0.1 2023-05-17 09:42]"}));
    EXPECT_STREQ(doc.RootElement()->Attribute("installtime"), "2023-06-01 10:05");
    EXPECT_STREQ(doc.RootElement()->Attribute("language"), "en");
}

TEST_F(VersionFileTest, TheOlderLineGetsItsTextFile) {
    theProductConfig.ExtParam1 = "plantx";
    helper().WriteVersionFile("D:\\P\\", {{"tonelrz", "5.3.9"}, {"patch2", "5.3.9.2"}}, "2023-05-17 09:42", "zh_cn",
                              64);
    EXPECT_EQ(TempRoot::Read(lines_), "5.3.9-patch2, 2023-05-17 09:42\r\n");
    std::string name;
    helper().ReadInstalledProductName("D:\\P\\", name);
    EXPECT_EQ(name, "plantx");

    // Here the 5.3.1 of the new text line comes from the root already on disk, so the write has to
    // read the old root before it sets 5.4.0, and has to append to the text file.
    TempRoot::Write(path_, "<?xml version=\"1.0\" encoding=\"GB2312\" ?>\n<tonelqx version=\"5.3.1\" />\n");
    helper().WriteVersionFile("D:\\P\\", {{"other", "1.0"}}, "2023-06-01 10:05", "zh_cn", 64);
    EXPECT_EQ(TempRoot::Read(lines_), "5.3.9-patch2, 2023-05-17 09:42\r\n5.3.1, 2023-06-01 10:05\r\n");
    TiXmlDocument doc;
    Components(doc);
    EXPECT_STREQ(doc.RootElement()->Attribute("version"), "5.4.0");
}

TEST_F(VersionFileTest, ChineseNamesAreStoredInTheDeclaredCodePage) {
    helper().WriteVersionFile("D:\\P\\", {{"组件", "1.0"}}, "2023-05-17 09:42", "zh_cn", 64);
    EXPECT_NE(TempRoot::Read(path_).find("<\xD7\xE9\xBC\xFE version=\"1.0\""), std::string::npos);
    // The stored GB2312 name must be found again from its UTF-8 form; comparing unconverted bytes
    // would add a second element.
    helper().WriteVersionFile("D:\\P\\", {{"组件", "1.1"}}, "2023-05-17 09:43", "zh_cn", 64);
    TiXmlDocument doc;
    EXPECT_EQ(Components(doc).size(), 1u);
}

TEST_F(VersionFileTest, AFileWithoutElementsGetsARoot) {
    TempRoot::Write(path_, "<?xml version=\"1.0\" encoding=\"GB2312\" ?>\n");
    helper().WriteVersionFile("D:\\P\\", {{"tonelrz", "5.4.1"}}, "2023-05-17 09:42", "zh_cn", 64);
    TiXmlDocument doc;
    EXPECT_EQ(Components(doc).size(), 1u);
    EXPECT_EQ(std::string(doc.RootElement()->Value()), "tonelqx");
}

TEST_F(VersionFileTest, ReadersFallBackInTheirOrder) {
    struct Case {
        std::string xml, lines;
        bool linesReadOnly;
        std::string version;
        int bit;
    } cases[] = {
        {"<r version=\"5.4.0.3\" bit=\"64\"/>", "", false, "5.4.0", 64},
        {"<r bit=\"x\"/>", "5.3.2, t\r\n5.3.5, 2023-01-01 10:00\r\n\r\n", false, "5.3.5", 32},
        {"", "", false, "5.3", 0},
        {"not xml", "Quorl 5.2, t\r\n", false, "5.3", 0},
        {"", "5.3.5, t\r\n", true, "", 0},
        {"", "nocomma\n", false, "nocomma", 0},
    };
    for (const auto& c : cases) {
        std::filesystem::remove_all(TempRoot::Linux("D:\\P"));
        if (!c.xml.empty()) TempRoot::Write(path_, c.xml);
        if (!c.lines.empty() || c.linesReadOnly) TempRoot::Write(lines_, c.lines);
        if (c.linesReadOnly) zv::win::SetReadOnly(lines_, true);
        std::string version;
        EXPECT_EQ(helper().ReadInstalledVersion("D:\\P\\", version), 0);
        EXPECT_EQ(version, c.version) << c.xml << "|" << c.lines;
        EXPECT_EQ(helper().ReadInstalledBit("D:\\P\\"), c.bit) << c.xml;
        // The marker shows that a reader leaves its argument untouched when it finds nothing.
        std::string language = "as before", name = "as before";
        helper().ReadInstalledLanguage("D:\\P\\", language);
        helper().ReadInstalledProductName("D:\\P\\", name);
        EXPECT_EQ(language, "as before");
        EXPECT_EQ(name, c.xml.rfind("<r", 0) == 0 ? "r" : "as before");
        zv::win::SetReadOnly(lines_, false);
    }
}

// Nesting that the parser would follow one call level per element, written so that the end tags it skips look
// like end tags to a reader that does not take the parser's tokens.
TEST_F(VersionFileTest, AFileNestedDeeperThan256LevelsIsUnreadableWhateverHidesItsDepth) {
    struct Nesting {
        const char* name;
        const char* encoding;
        std::string open;  // one level, "</a>" closes it
    };
    // Only real end tags may lower the depth. In the fourth row the reference begun by &#x lasts
    // to the next semicolon and swallows the quote and the end tag. In the last row \xE0 opens a
    // three-byte UTF-8 character that takes the < and the / with it, which is why that row
    // declares UTF-8.
    const Nesting nestings[] = {
        {"elements", "GB2312", "<a>"},
        {"an empty-tag mark in a value", "GB2312", "<a x=\"/>\">"},
        {"an end tag in a value", "GB2312", "<a x='</a>'>"},
        {"a character reference that runs over an end tag", "GB2312", "<a x=\"&#x\"></a>x;\">"},
        {"an end tag in a comment", "GB2312", "<a><!-- </a> -->"},
        {"end tags in character data", "GB2312", "<a><![CDATA[</a></a>]]>"},
        {"an end tag inside a UTF-8 character", "UTF-8", "<a>\xE0</a>"},
    };
    InstallLog.Open(InstallDir + "installlog.txt", true);
    std::string lines;
    for (const auto& n : nestings) {
        for (size_t levels : {size_t{256}, size_t{257}}) {
            std::string text =
                std::string("<?xml version=\"1.0\" encoding=\"") + n.encoding + "\"?><tonelqx language=\"en\">";
            // The root is level 1, so 255 turns make 256 levels, the most that is read, and 256
            // turns make 257.
            for (size_t level = 1; level < levels; ++level) text += n.open;
            for (size_t level = 1; level < levels; ++level) text += "</a>";
            TempRoot::Write(path_, text + "</tonelqx>");
            std::string language = "as before";
            helper().ReadInstalledLanguage("D:\\P\\", language);
            EXPECT_EQ(language, levels <= 256 ? "en" : "as before") << n.name << ", " << levels << " levels";
        }
        // One line for each nesting: only the file with 257 levels is logged, the readable one
        // adds nothing.
        lines += ErrorLine(std::string(kTextXmlTooDeep) + path_);
    }
    EXPECT_EQ(LogBytes(), lines);
}

TEST_F(VersionFileTest, AFileNestedMegabytesDeepIsReplacedByANewOne) {
    std::string deep;
    // Half a million unclosed tags make 1.5 million bytes. Following them one call level each
    // could exhaust the stack, so the depth has to be found without such recursion.
    for (int level = 0; level < 500000; ++level) deep += "<a>";
    TempRoot::Write(path_, "<?xml version=\"1.0\" encoding=\"GB2312\"?><tonelqx version=\"5.3.1\">" + deep);
    std::string version;
    helper().ReadInstalledVersion("D:\\P\\", version);
    EXPECT_EQ(version, "5.3") << "read as absent";
    helper().WriteVersionFile("D:\\P\\", {{"tonelrz", "5.4.1"}}, "2023-05-17 09:42", "zh_cn", 64);
    TiXmlDocument doc;
    EXPECT_EQ(Components(doc), std::vector<std::string>{"tonelrz 5.4.1 2023-05-17 09:42 [5.4.1 2023-05-17 09:42]"});
    EXPECT_FALSE(TempRoot::Exists(lines_)) << "nothing was read of the old root's version";
}

}  // namespace
