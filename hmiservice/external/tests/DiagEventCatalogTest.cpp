#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "DiagEventCatalog.h"

namespace Varnix::PF::External {
namespace {

const std::vector<std::string> kTransition = {"eth0", "3", "PREOP", "OP"};

// True when every character of text is whole UTF-8.
bool IsWholeUtf8(std::string_view text) {
    for (std::size_t at = 0; at < text.size();) {
        const auto lead = static_cast<unsigned char>(text[at]);
        const std::size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
        if (length == 0 || length > text.size() - at) {
            return false;
        }
        for (std::size_t i = 1; i < length; ++i) {
            if ((static_cast<unsigned char>(text[at + i]) & 0xC0) != 0x80) {
                return false;
            }
        }
        at += length;
    }
    return true;
}

TEST(DiagEventCatalog, HoldsEveryListedEventWithItsMembers) {
    const nlohmann::json& catalog = DiagEventCatalog();
    ASSERT_TRUE(catalog.is_object());
    EXPECT_EQ(catalog.size(), 1423u);
    for (const char* key : {"0x1000", "0x107e", "0x3826", "0x3900", "0x67ff", "0xf00d"}) {
        ASSERT_TRUE(catalog.contains(key)) << key;
        EXPECT_EQ(catalog[key].size(), 14u) << key;
    }
    for (const char* key : {"0x1044", "0x3810", "0xf00c", "0xfff"}) {
        EXPECT_FALSE(catalog.contains(key)) << key;
    }
    EXPECT_EQ(catalog["0x400b"]["SubSystem"], "HW");
    EXPECT_TRUE(catalog["0x2012"]["和上一次文件相比，删除的事件号"].is_null());
}

TEST(DiagEventCatalog, FillsDescriptionPlaceholdersInOrder) {
    const struct {
        std::uint16_t eventNo;
        std::vector<std::string> params;
        const char* member;
        const char* text;
    } cases[] = {
        {0x400b, kTransition, "EventDescription",
         "EtherCAT: slave can't convert state PREOP to state OP.(Interface: eth0, Slave: 3)"},
        {0x400b, kTransition, "中文详情",
         "EtherCAT：从站无法从状态 PREOP 转换到指定状态 OP。（接口名称：eth0，从站编号：3）"},
        {0x2012,
         {"P", "7", "9"},
         "EventDescription",
         "Program unit P at 7:9: Array {3} (type {4}) index {5} out-of-bounds triggered."},
        {0x1007, {}, "EventDescription", "PLC Abnormal Power outage - Failure"},
        {0x1007, {"x"}, "中文详情", "PLC 异常断电"},
        // An earlier parameter that holds a later placeholder gets it filled in the later step.
        {0x2012,
         {"u{4}", "1", "2", "a", "T"},
         "EventDescription",
         "Program unit uT at 1:2: Array a (type T) index {5} out-of-bounds triggered."},
        // A parameter is a replacement format: "$$" is '$', "$&" the placeholder, "$`" and "$'" the text
        // around it, "$1" a group the pattern lacks.
        {0x2012,
         {"a$$b$&c$1d$"},
         "EventDescription",
         "Program unit a$b{0}cd$ at {1}:{2}: Array {3} (type {4}) index {5} out-of-bounds triggered."},
        {0x1000,
         {"<$`>"},
         "EventDescription",
         "Diagnosis event 0x1000. Parameters: <Diagnosis event 0x1000. Parameters: >, {1}, {2}, {3}, {4}, {5}"},
        {0x1000,
         {"1", "<$'>"},
         "EventDescription",
         "Diagnosis event 0x1000. Parameters: 1, <, {2}, {3}, {4}, {5}>, {2}, {3}, {4}, {5}"},
        {0x100a, {}, "EventTitle", "Diagnosis event 0x100a"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FormatDiagText(c.eventNo, c.params, c.member), c.text) << std::hex << c.eventNo << " " << c.member;
    }
}

// "$'" puts in the rest of the text, placeholders included, which the next parameter fills again: left alone, a few
// parameters would grow a description to hundreds of MB. A text stops at 8 KiB and ends with a marker.
TEST(DiagEventCatalog, ParametersThatRepeatTheTextAreCutAtTheLimit) {
    constexpr std::size_t kLimit = 8 * 1024;
    const std::string_view marker = "[...]";
    const std::vector<std::string> repeating = {"$'$'$'", "$'$'$'", "$'$'$'", "$'"};
    for (const char* member : {"EventDescription", "中文详情"}) {
        SCOPED_TRACE(member);
        const std::string text = FormatDiagText(0x2012, repeating, member);
        ASSERT_LE(text.size(), kLimit + marker.size());
        EXPECT_GT(text.size(), kLimit - 4);
        EXPECT_TRUE(text.ends_with(marker));
        EXPECT_TRUE(IsWholeUtf8(text));
    }
}

TEST(DiagEventCatalog, HelpTextsKeepTheirPlaceholders) {
    EXPECT_EQ(FormatDiagText(0x400b, kTransition, "HelpDescription"),
              "Resolution:\nCheck interface {0}：whether slave {1} module types and versions of the upper and lower "
              "computer match.\nCheck interface {0}:slave {1} state {2} to state {3} parameter configuration.");
    EXPECT_EQ(FormatDiagText(0x2012, kTransition, "帮助"), "请检查对应程序单元中的数组访问操作是否会触发越界异常。");
}

TEST(DiagEventCatalog, UnknownEventsAndMembersGiveEmptyTexts) {
    EXPECT_EQ(FormatDiagText(0x1fff, kTransition, "EventDescription"), "");
    EXPECT_EQ(FormatDiagText(0x1fff, {}, "HelpDescription"), "");
    EXPECT_EQ(FormatDiagText(0x400b, {}, "NoSuchMember"), "");
    // A member that is not a text.
    EXPECT_EQ(FormatDiagText(0x400b, {}, "和上一次文件相比，删除的事件号"), "");
}

}  // namespace
}  // namespace Varnix::PF::External
