/*
 * Checks how the brand in the package's ConfigOptions folder reaches an installed product. A
 * ProductConfig has its fields filled from setup.ini once constructed, so each test writes that
 * file first; CopyBrandingFiles then replaces pictures, and ApplyOemFiles edits the XML files of
 * the project templates and the version file. The tests read the results back from the temporary
 * root, the XML ones through Attribute.
 */
#include <gtest/gtest.h>
#include <tinyxml.h>

#include "installer_fixture.h"

namespace {

using zv::win::testing::TempRoot;

class ProductConfigTest : public InstallerTest {
protected:
    static void Setup(const std::string& ini) { TempRoot::Write(".\\package\\ConfigOptions\\setup.ini", ini); }
    // Reads an attribute of the root element, or of PAGE or the OUTLOOK inside it when child names
    // one of them. A file that does not load and an attribute that is not there give different
    // texts, so a failed comparison shows which it was.
    static std::string Attribute(const std::string& path, const char* name, const char* child = nullptr) {
        TiXmlDocument doc;
        if (!doc.LoadFile(TempRoot::Linux(path).c_str())) return "<unreadable>";
        TiXmlElement* e = doc.RootElement();
        for (const char* step : {"PAGE", "OUTLOOK"}) {
            if (!child) break;
            e = e ? e->FirstChildElement(step) : nullptr;
            if (std::string(step) == child) break;
        }
        // The text belongs to doc, so it is copied into the returned string before doc is
        // destroyed.
        const char* v = e ? e->Attribute(name) : nullptr;
        return v ? v : "<none>";
    }
};

TEST_F(ProductConfigTest, WithoutABrandNothingChanges) {
    TempRoot::Write("D:\\P\\projects\\defaultproject\\project.wyxpro", "<p desc=\"own\"/>");
    ProductConfig config;
    // The joined text is empty only if all three names are.
    EXPECT_EQ(config.NameEng + config.ExtParam1 + config.NameEngVersion, "");
    config.CopyBrandingFiles();
    config.ApplyOemFiles();
    EXPECT_EQ(TempRoot::Read("D:\\P\\projects\\defaultproject\\project.wyxpro"), "<p desc=\"own\"/>");
    // Without a brand not even an empty target folder may appear.
    EXPECT_FALSE(TempRoot::Exists("D:\\P\\executable"));
}

TEST_F(ProductConfigTest, TheSetupFileNamesTheProduct) {
    // The four escaped bytes are 工程 in GBK, while the field is expected in UTF-8, so reading has
    // to convert them. The English name stands under another section and must not be picked up.
    Setup(
        "[ConfigOptions]\r\nPRODUCT_NAME_ZH_CN=\xB9\xA4\xB3\xCC\r\nPRODUCT_VERSION=5.4\r\nPRODUCT_EXTPARAM1=plantx\r\n"
        "PRODUCT_EXTPARAM2=64\r\nPRODUCT_PUBLISHER=Maker\r\n[Other]\r\nPRODUCT_NAME_ENG=ignored\r\n");
    ProductConfig config;
    EXPECT_EQ(config.NameZhCn, "工程");
    EXPECT_EQ(config.NameEng, "");
    EXPECT_EQ(config.NameEngVersion, "5.4");
    EXPECT_EQ(config.ExtParam1, "plantx");
    EXPECT_EQ(config.ExtParam2, "64");
    EXPECT_EQ(config.Publisher, "Maker");
}

TEST_F(ProductConfigTest, OnlyTheBrandsOwnPicturesReplaceTheProducts) {
    TempRoot::Write(".\\package\\ConfigOptions\\kxlogin.bmp", "brand");
    TempRoot::Write("D:\\P\\executable\\image\\kxlogin.bmp", "own");
    // The brand has no login.bmp, so this picture must keep its content.
    TempRoot::Write("D:\\P\\executable\\image\\login.bmp", "own");
    ProductConfig().CopyBrandingFiles();
    EXPECT_EQ(TempRoot::Read("D:\\P\\executable\\image\\kxlogin.bmp"), "brand");
    EXPECT_EQ(TempRoot::Read("D:\\P\\executable\\image\\login.bmp"), "own");
    // D:\P\web\images does not exist in this test, so the picture has nowhere to go and is
    // skipped.
    TempRoot::Write(".\\package\\ConfigOptions\\logo.png", "brand");
    ProductConfig().CopyBrandingFiles();
    EXPECT_FALSE(TempRoot::Exists("D:\\P\\web\\images\\logo.png")) << "missing target folders are not created";
}

TEST_F(ProductConfigTest, ProjectTemplatesAndTheVersionFileTakeTheBrand) {
    Setup(
        "[ConfigOptions]\r\nPRODUCT_NAME_ZH_CN=\xB9\xA4\xB3\xCC\r\nPRODUCT_NAME_ENG=Plant\r\nPRODUCT_VERSION=2.1\r\n");
    const std::string tpl = "D:\\P\\projects\\ProjectTemplate\\";
    // This file declares GB2312 and the next has no declaration, so the same title must be written
    // in two encodings. The attribute keep shows that what the file already held survives.
    TempRoot::Write(tpl + "config\\wyx5config.vfc", "<?xml version=\"1.0\" encoding=\"GB2312\" ?>\n<cfg keep=\"1\"/>");
    TempRoot::Write(tpl + "config\\wyx5run.vfc", "<run><PAGE><OUTLOOK/></PAGE></run>");
    TempRoot::Write(tpl + "project.wyxpro", "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<p/>");
    // The default project gets only this one file; its project.wyxpro is left out to show that
    // ApplyOemFiles edits files and does not create them.
    TempRoot::Write("D:\\P\\projects\\defaultproject\\config\\wyx5run.vfc", "<run/>");
    // The doubled backslashes name the same file that is read with single ones below.
    TempRoot::Write("D:\\P\\\\tonelqx_version.xml", "<tonelqx version=\"5.4.0\" bit=\"64\"/>");
    TempRoot::Write("D:\\P\\\\executable\\config\\\\config\\oem_version.xml", "<oem version=\"10.2.3\"/>");

    ProductConfig config;
    config.ApplyOemFiles();
    // TinyXML hands the bytes over as they stand in the file, so the title is compared in GBK here
    // and in UTF-8 for wyx5run.vfc.
    EXPECT_EQ(Attribute(tpl + "config\\wyx5config.vfc", "title"), "\xB9\xA4\xB3\xCC - Plant");
    EXPECT_EQ(Attribute(tpl + "config\\wyx5config.vfc", "keep"), "1");
    EXPECT_EQ(Attribute(tpl + "config\\wyx5run.vfc", "title"), "工程 - Plant") << "a file without declaration is UTF-8";
    EXPECT_EQ(Attribute(tpl + "config\\wyx5run.vfc", "productversion"), "2.1");
    EXPECT_EQ(Attribute(tpl + "config\\wyx5run.vfc", "name", "PAGE"), "Plant");
    EXPECT_EQ(Attribute(tpl + "config\\wyx5run.vfc", "name", "OUTLOOK"), "Plant");
    EXPECT_EQ(Attribute(tpl + "project.wyxpro", "desc"), "A default Plant project.");
    EXPECT_EQ(Attribute("D:\\P\\projects\\defaultproject\\config\\wyx5run.vfc", "productname"), "Plant");
    EXPECT_FALSE(TempRoot::Exists("D:\\P\\projects\\defaultproject\\project.wyxpro"));
    // The version is cut to five characters: 10.2.3 becomes 10.2. with its closing point, while a
    // version such as 5.4.1 fits whole.
    EXPECT_EQ(Attribute("D:\\P\\tonelqx_version.xml", "version"), "10.2.");
    EXPECT_EQ(Attribute("D:\\P\\tonelqx_version.xml", "bit"), "64");
}

TEST_F(ProductConfigTest, AnOemFileWithoutVersionGivesTheDefault) {
    // No product name is set here, yet the version file is still updated.
    Setup("[ConfigOptions]\r\n");
    // The three files are a root without a version, a declaration with no root at all, and a root
    // with a version.
    for (const char* oem : {"<oem/>", "<?xml version=\"1.0\" ?>\n", "<oem version=\"5.4.1\"/>"}) {
        // Written anew each round with a version that is neither expected result, so a round that
        // changes nothing fails.
        TempRoot::Write("D:\\P\\tonelqx_version.xml", "<tonelqx version=\"5.4.0\"/>");
        TempRoot::Write("D:\\P\\executable\\config\\config\\oem_version.xml", oem);
        ProductConfig().ApplyOemFiles();
        EXPECT_EQ(Attribute("D:\\P\\tonelqx_version.xml", "version"),
                  std::string(oem).find("5.4.1") != std::string::npos ? "5.4.1" : "1.0.0")
            << oem;
    }
}

}  // namespace
