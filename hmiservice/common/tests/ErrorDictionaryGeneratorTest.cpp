// Runs the dictionary generator on small data files with one fault each.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

namespace fs = std::filesystem;

// The group row stands for three error rows: its base 0x1000 (4096) under the name Bad_Default,
// then the base plus each attribute key, so 4097 is Bad_Speed and 4098 is Bad_Torque. With OK and
// Default these make the five rows that the errors table declares. The fault cases below find
// lines by their exact text and expect fixed line numbers, so an edit here has to be carried over
// to them.
constexpr const char* kValid =
    "table classes 2\n"     // line 1
    "0 SUCCESS\n"
    "8 ERR\n"
    "table subsystems 1\n"  // line 4
    "10 TC 10\n"
    "table attributes TC 2\n"
    "1 Speed\n"
    "2 Torque\n"
    "table errors TC 5\n"   // line 9
    "group 0x1000 Bad_ Bad_Default\n"
    "0 OK\n"
    "65535 Default\n"
    "table files TC 1\n"    // line 13
    "65535 TC_MAX\n";

// Gives each test a fresh directory, where Generate leaves the input, both outputs and the error
// text. Several runs within one test share it.
class ErrorDictionaryGenerator : public testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp writes the final name over the six X characters, so it needs a modifiable
        // string, and m_dir can take the name only afterwards.
        std::string pattern = (fs::temp_directory_path() / "zv-dictionary-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        m_dir = pattern;
    }
    void TearDown() override { fs::remove_all(m_dir); }

    // Runs the generator on text; answers its exit status and leaves its error output in m_errors.
    int Generate(const std::string& text)
    {
        // The temporary stream is closed at the end of this statement, so the text is complete on
        // disk before the generator reads it.
        std::ofstream(m_dir / "dictionary.txt") << text;
        // The shell empties the errors file at each run, so m_errors never carries text over from
        // an earlier one.
        const std::string command = std::string("'") + ZV_PYTHON + "' '" + ZV_ERROR_DICTIONARY_GENERATOR + "' '" +
                                    (m_dir / "dictionary.txt").string() + "' '" + Header().string() + "' '" +
                                    Source().string() + "' 2>'" + (m_dir / "errors").string() + "'";
        const int status = std::system(command.c_str());
        std::stringstream errors;
        errors << std::ifstream(m_dir / "errors").rdbuf();
        m_errors = errors.str();
        // A shell ended by a signal or never started gives -1, which matches neither expected
        // status, 0 or 1.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    fs::path Header() const { return m_dir / "names.h"; }
    fs::path Source() const { return m_dir / "tables.cpp"; }

    fs::path m_dir;
    std::string m_errors;
};

std::string Replace(std::string text, const std::string& from, const std::string& to)
{
    // Only the first occurrence is changed. If from is absent, the check reports it and replace
    // then throws std::out_of_range, so a case that no longer fits kValid fails instead of testing
    // the valid text.
    const auto at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return text.replace(at, from.size(), to);
}

TEST_F(ErrorDictionaryGenerator, WritesNamesAndTablesOfAValidFile)
{
    ASSERT_EQ(Generate(kValid), 0) << m_errors;
    std::stringstream header, source;
    header << std::ifstream(Header()).rdbuf();
    source << std::ifstream(Source()).rdbuf();
    EXPECT_NE(header.str().find("Bad_Torque = 4098,"), std::string::npos) << header.str();
    EXPECT_NE(header.str().find("TC_MAX = 0xAFFFF,"), std::string::npos) << header.str();
    // File keys carry the module number above their 16-bit file number: 10 * 65536 + 65535 is
    // 720895, the same value as 0xAFFFF in the header.
    EXPECT_NE(source.str().find("{4097u, \"TC:Bad_Speed\"}"), std::string::npos) << source.str();
    EXPECT_NE(source.str().find("{720895u, \"TC:TC_MAX\"}"), std::string::npos) << source.str();
}

TEST_F(ErrorDictionaryGenerator, RefusesABrokenFileWithItsLine)
{
    struct Fault {
        const char* from;
        const char* to;
        const char* where;   // file:line of the fault
        const char* message; // part of the error text
    };
    const Fault faults[] = {
        {"table classes 2\n", "table classes 3\n", "dictionary.txt:1:", "declares 3 rows but holds 2"},
        {"table errors TC 5\n", "table errors TC 4\n", "dictionary.txt:9:", "declares 4 rows but holds 5"},
        {"65535 Default\n", "0 Default\n", "dictionary.txt:12:", "key 0 given twice"},
        {"0 OK\n", "4097 OK\n", "dictionary.txt:11:", "key 4097 given twice"},
        {"0 OK\n", "0 O-K\n", "dictionary.txt:11:", "malformed name 'O-K'"},
        {"0 OK\n", "0 class\n", "dictionary.txt:11:", "malformed name 'class'"},
        {"65535 TC_MAX\n", "65535 TC MAX\n", "dictionary.txt:14:", "has 2 fields"},
        {"0 OK\n", "65536 OK\n", "dictionary.txt:11:", "lies outside 0 to 65535"},
        {"0 OK\n", "x1 OK\n", "dictionary.txt:11:", "is not a number"},
        {"10 TC 10\n", "10 TC 16\n", "dictionary.txt:5:", "module number 16"},
        {"table files TC 1\n65535 TC_MAX\n", "", "dictionary.txt:5:", "subsystem TC has no table files"},
        {"table classes 2\n", "0 OK\ntable classes 2\n", "dictionary.txt:1:", "row outside a table"},
        {"table attributes TC 2\n1 Speed\n2 Torque\n", "", "dictionary.txt:7:", "before the attributes table"},
        {"table files TC 1\n", "table files TC 1\n65535 TC_MAX\ntable files TC 1\n", "dictionary.txt:15:",
         "given twice"},
    };
    for (const Fault& fault : faults) {
        SCOPED_TRACE(fault.message);
        // An uncaught Python exception also exits with 1, so the checks of place and message are
        // what tell a reported fault from a crash.
        EXPECT_EQ(Generate(Replace(kValid, fault.from, fault.to)), 1);
        EXPECT_NE(m_errors.find(fault.where), std::string::npos) << m_errors;
        EXPECT_NE(m_errors.find(fault.message), std::string::npos) << m_errors;
        EXPECT_FALSE(fs::exists(Header()));
        EXPECT_FALSE(fs::exists(Source()));
    }
}

} // namespace
