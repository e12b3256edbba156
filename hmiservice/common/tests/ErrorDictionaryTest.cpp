/*
 * Pins the contents of the error dictionary: first the shape of the tables as a whole, then chosen
 * keys that must give an exact text, and last chosen keys that must give none. The chosen keys go
 * through Lookup, which finds the subsystem's entry and then searches its error or its file names.
 * Row counts are fixed here too, so a row added to or removed from the dictionary needs its number
 * in kShapes changed as well.
 */
#include "ResultCodeDictionary.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace {

using namespace Varnix::PF::Utility;

// The module is independent of the subsystem number: OMG is subsystem 0 with module 6, COM is
// subsystem 5 with module 1.
struct SubsystemShape {
    std::uint32_t subsystem;
    std::string_view name;
    std::uint32_t module;
    std::size_t errorRows;
    std::size_t fileRows;
};

// Every subsystem of the dictionary in ascending order, with the module of its file ids and its row counts.
constexpr SubsystemShape kShapes[] = {
    {0, "OMG", 6, 139, 403}, {1, "SER", 2, 124, 129}, {2, "JIT", 3, 24, 8},      {3, "HWS", 4, 46, 17},
    {4, "EXS", 5, 101, 85},  {5, "COM", 1, 76, 49},   {6, "DDS", 7, 33, 35},     {8, "SEDE", 8, 23, 70},
    {9, "RTBL", 9, 120, 12}, {10, "TC", 10, 546, 73}, {11, "OPCUA", 11, 36, 14}, {255, "Default", 15, 22, 18},
};

TEST(ErrorDictionary, EverySubsystemHasItsRowsTextsAndFileRange) {
    // The loop reads both arrays at the same index, so a difference in length has to end the test
    // before it.
    ASSERT_EQ(SubsystemDictionaryTable.size(), std::size(kShapes));
    EXPECT_EQ(ErrorClassNameMap.Size(), 4u);
    EXPECT_EQ(SubsystemNameMap.Size(), 12u);
    for (std::size_t i = 0; i < std::size(kShapes); ++i) {
        const SubsystemShape& shape = kShapes[i];
        const SubsystemDictionaryEntry& entry = SubsystemDictionaryTable[i];
        SCOPED_TRACE(std::string(shape.name));
        ASSERT_EQ(entry.subsystem, shape.subsystem);
        // This compares addresses: the lookup must lead to the table's own entry, not to an equal
        // one elsewhere.
        ASSERT_EQ(FindSubsystemDictionary(shape.subsystem), &entry);
        ASSERT_NE(SubsystemNameMap.Find(shape.subsystem), nullptr);
        EXPECT_EQ(*SubsystemNameMap.Find(shape.subsystem), shape.name);
        EXPECT_EQ(entry.errorNames.Size(), shape.errorRows);
        EXPECT_EQ(entry.fileNames.Size(), shape.fileRows);

        const std::string prefix = std::string(shape.name) + ":";
        for (const NameMap* map : {&entry.errorNames, &entry.fileNames}) {
            for (const NameRow& row : *map) {
                // The size check refuses a text that is the bare prefix, such as "OMG:" with no
                // name after it.
                EXPECT_TRUE(row.text.starts_with(prefix) && row.text.size() > prefix.size()) << row.text;
                EXPECT_EQ(row.text.find(' '), std::string_view::npos) << row.text;
            }
        }
        for (const NameRow& row : entry.fileNames) {
            // No mask follows the shift, so stray bits above the module are caught as well:
            // 0x6004C gives 6, while 0x16004C would give 22.
            EXPECT_EQ(row.key >> 16, shape.module) << row.text;
        }
    }
    // 7 is the unused number between DDS (6) and SEDE (8), so a lookup that settled for the
    // nearest entry would fail here.
    EXPECT_EQ(FindSubsystemDictionary(7), nullptr);
}

// An error key is the plain code within its subsystem, while a file key includes the module:
// 0x1002F is file 0x2F of module 1.
struct Name {
    std::uint32_t subsystem;
    bool file;
    std::uint32_t key;
    std::string_view text;  // empty: no row
};

// Gives null both for an unknown subsystem and for a key without a row. The conditional picks one
// of the two maps by reference, so nothing is copied and the search runs on the dictionary's own
// map.
const std::string_view* Lookup(const Name& name) {
    const SubsystemDictionaryEntry* entry = FindSubsystemDictionary(name.subsystem);
    return entry == nullptr ? nullptr : (name.file ? entry->fileNames : entry->errorNames).Find(name.key);
}

void ExpectNames(std::span<const Name> names) {
    for (const Name& name : names) {
        const std::string_view* text = Lookup(name);
        // A missing row ends this helper at once, before the null pointer is read, and leaves the
        // names after it unchecked. A wrong text only records a failure and the loop goes on.
        ASSERT_NE(text, nullptr) << name.text;
        EXPECT_EQ(*text, name.text);
    }
}

TEST(ErrorDictionary, NamesAreKeptLetterForLetter) {
    // Spelling is part of the data: callers may search a result's text for an error name, so a
    // respelled row would no longer be found. The file keys also cover the high end of the range,
    // for example 0x5FFFF, number 65535 of module 5.
    const Name names[] = {
        {5, false, 13, "COM:SEMGreateFailed"},
        {5, false, 21, "COM:InvalidLenghtOfDiagRecord"},
        {5, false, 24, "COM:ProcessLunchFailed"},
        {5, false, 340, "COM:BufferSize"},
        {5, true, 0x1002F, "COM:COM_rt_challenge_pipe_cpp"},
        {4, false, 44, "EXS:ErrorHandleGargabeMemAllocatorHasNoMem"},
        {4, false, 80, "EXS:SetModuleVersionNumerIllegally"},
        {4, true, 0x50021, "EXS:EXS_IPC_OperationProcessc_h"},
        {4, true, 0x5FFFF, "EXS:EXS_RTFileNames_EXS_MAX"},
        {3, false, 9217, "HWS:CPUSwitch_Forbide_StartPlc"},
        {2, false, 2, "JIT:IRSyntasticError"},
        {0, false, 13, "OMG:UnExceptedError"},
        {0, false, 22, "OMG:IlegalPath"},
        {0, false, 45, "OMG:CallbackAlreadyRegist"},
        {0, true, 0x6004C, "OMG:OMG_Object_Base_cxx"},
        {0, true, 0x6013A, "OMG:OMG_ImagePartMemory_CPP"},
        {0, true, 0x6FFFE, "OMG:OMG_TestGeneralFile"},
        {11, false, 526, "OPCUA:SafetyPolicyUseCertication_CertificationEmpty_Confliction"},
        {9, false, 60, "RTBL:BitVaribaleMaskParseError"},
        {9, true, 0x90002, "RTBL:RTBL_UserStrConver_cpp"},
        {8, false, 18, "SEDE:VersionNotMactch"},
        {8, false, 21, "SEDE:RTObjectNoSetNORAMFLAG"},
        {8, true, 0x80000, "SEDE:SEDE_GetArrayUint8t20Data_h"},
        {1, false, 29, "SER:UMACDeactivated"},
        {1, false, 51, "SER:MoniterL4Repeat"},
        {1, false, 94, "SER:SubReturnListEmpty"},
        {1, false, 101, "SER:HMISubscribeTooMany"},
        {1, true, 0x2007A, "SER:SER_SessionBase_CPP"},
        {10, false, 28675, "TC:StateManchine"},
        {10, false, 28678, "TC:User_Handle_Quickly"},
        {10, true, 0xA003D, "TC:TC_AlhpaServoHandler_hpp"},
        {10, true, 0xA0025, "TC:TC_JogingState_h"},
        {10, true, 0xA002A, "TC:TC_ShutdowningState_cpp"},
        {255, true, 0xFFFB8, "Default:Default_TestGeneralFile"},
    };
    ExpectNames(names);
}

// The motion-axis error names are built from seven groups of one name per axis attribute.
TEST(ErrorDictionary, MotionAxisGroupsNameEachAttribute) {
    // Groups start at multiples of 4096, from 0 to 24576, and the attribute number is added to the
    // start. MaximumSpeed is attribute 36, so it appears as 36 in the first group and as 4096 + 36
    // = 4132 in the second. Attribute 76 gives 12288 + 76 = 12364 and 24576 + 76 = 24652. Offset 0
    // holds the group's general name, and 65535 stands outside the groups.
    const Name names[] = {
        {10, false, 0, "TC:OK"},
        {10, false, 1, "TC:OK_AxisAddress"},
        {10, false, 35, "TC:OK_CoversionConstant"},
        {10, false, 36, "TC:OK_MaximumSpeed"},
        {10, false, 4096, "TC:InvalidAttrValue_Default"},
        {10, false, 4132, "TC:InvalidAttrValue_MaximumSpeed"},
        {10, false, 8233, "TC:AttrNotSet_DynamicsConfigruationBits"},
        {10, false, 12364, "TC:StateConflict_DIConfiguration"},
        {10, false, 16384, "TC:UndefineAttr_Default"},
        {10, false, 20537, "TC:StoreFail_HomeSpeed"},
        {10, false, 24652, "TC:BridgeFail_DIConfiguration"},
        {10, false, 65535, "TC:Default"},
    };
    ExpectNames(names);
}

TEST(ErrorDictionary, GapsHaveNoRow) {
    // Several gaps sit right behind a run of names: 77, 4173 and 24653 are each offset 77 of their
    // group, one past DIConfiguration at 76. A row too many in a group would therefore show up
    // here.
    const Name gaps[] = {
        {10, false, 77, {}},      {10, false, 4173, {}},   {10, false, 24653, {}}, {10, false, 28672, {}},
        {10, false, 28679, {}},   {10, true, 0xA0048, {}}, {1, false, 2, {}},      {1, false, 100, {}},
        {1, false, 125, {}},      {1, true, 0x20080, {}},  {8, false, 23, {}},     {8, false, 65535, {}},
        {8, true, 0x80045, {}},   {0, false, 7, {}},       {0, true, 0x600ED, {}}, {11, false, 17, {}},
        {9, true, 0x9000B, {}},   {5, true, 0x10030, {}},  {6, false, 2, {}},      {6, true, 0x70002, {}},
        {255, true, 0xF0003, {}}, {3, false, 3, {}},       {2, true, 0x30007, {}}, {4, false, 96, {}},
    };
    for (const Name& gap : gaps) {
        // Each subsystem used here is also in kShapes, whose test requires an entry for it, so
        // null means that the row is missing and not the whole subsystem.
        EXPECT_EQ(Lookup(gap), nullptr) << gap.subsystem << (gap.file ? " file " : " error ") << gap.key;
    }
}

}  // namespace
