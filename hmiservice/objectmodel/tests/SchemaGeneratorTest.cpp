// The schema generator refuses broken data files with the file and line of the fault, and writes nothing.

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;

// The smallest schema the generator accepts: the three polymorphic roots, one value record and its type.
const std::string kValid = R"(type 9 ReturnInfo record
type 25 string string
type 37 uint32_t uint32
type 49 eObjectType enum
type 27 eRequestType enum
class ReturnInfo 2000 - 1 0x0
member Msg uint32_t 0 37 1 0x0
class RTObject 1 - 1 0x0
member Type eObjectType 6 49 1 0x5
member Name string 5 25 1 0x5
class ServerRequestData 909 - 1 0x0
member RequestType eRequestType 238 27 1 0x0
class ServerResponseData 100000 - 1 0x0
member ResponseType uint32_t 223 37 1 0x0
member Retinfo ReturnInfo 221 9 1 0x0
)";

// Outcome of one generator process. `status` is its exit code, or -1 when the pipe could not be
// opened or the process did not exit normally. `output` holds standard output and standard error
// together.
struct GeneratorRun {
    int status;
    std::string output;
};

// Gives each test an empty directory of its own and removes it afterwards. The process id in the
// name keeps test processes that run side by side from deleting each other's files.
class SchemaGenerator : public testing::Test {
protected:
    void SetUp() override {
        m_dir = fs::path(testing::TempDir()) / ("schema_gen_" + std::to_string(::getpid()));
        // A directory left behind by an earlier process with the same id would make the checks on
        // `out` meaningless. `remove_all` accepts a path that does not exist.
        fs::remove_all(m_dir);
        fs::create_directories(m_dir);
    }
    void TearDown() override { fs::remove_all(m_dir); }

    // Writes `data` to schema.txt, runs the generator on it and waits for it to end. Repeated
    // calls within a test overwrite the input, but whatever an earlier call left under `out`
    // stays.
    GeneratorRun Generate(const std::string& data) {
        const fs::path file = m_dir / "schema.txt";
        // The unnamed stream is destroyed at the end of this statement, so the text is flushed and
        // closed before the generator opens the file.
        std::ofstream(file) << data;
        // `popen` captures standard output only, so `2>&1` is what brings messages written to
        // standard error into `output`.
        const std::string command = std::string(ZV_PYTHON) + " " + ZV_SCHEMA_GENERATOR + " " + file.string() + " " +
                                    (m_dir / "out").string() + " 2>&1";
        GeneratorRun run{-1, ""};
        FILE* pipe = ::popen(command.c_str(), "r");
        if (pipe == nullptr) {
            return run;
        }
        char buffer[512];
        // A line longer than 511 characters arrives in several pieces, which appending joins
        // again. Reading to the end before `pclose` also keeps the generator from blocking on a
        // full pipe.
        while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) {
            run.output += buffer;
        }
        const int status = ::pclose(pipe);
        // A process ended by a signal has no exit code. It becomes -1, which matches neither the 0
        // nor the 1 that the tests expect.
        run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return run;
    }

    fs::path m_dir;
};

TEST_F(SchemaGenerator, AcceptsAValidSchema) {
    const GeneratorRun run = Generate(kValid);
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_TRUE(fs::exists(m_dir / "out" / "include" / "objectmodel" / "DataClasses.h"));
    EXPECT_TRUE(fs::exists(m_dir / "out" / "SchemaRows.cpp"));
}

TEST_F(SchemaGenerator, RefusesBrokenSchemasWithFileAndLine) {
    struct Case {
        const char* what;
        std::string extra;  // lines appended to the valid schema, which has 15 lines
        int line;
        const char* message;
    };
    const Case cases[] = {
        {"class id twice", "class Other 2000 - 1 0x0\nmember X uint32_t 1 37 1 0x0\n", 16, "class id 2000"},
        {"class name twice", "class ReturnInfo 2001 - 1 0x0\n", 16, "class name ReturnInfo"},
        {"class id 0", "class Zero 0 - 1 0x0\n", 16, "class id 0"},
        {"member id twice", "member Other uint32_t 0 37 1 0x0\n", 16, "member id 0"},
        {"base unknown or later", "class Derived 2 Later 1 0x0\nclass Later 3 RTObject 1 0x0\n", 16, "base Later"},
        {"class older than base", "class New 2 RTObject 2 0x0\nclass Old 3 New 1 0x0\n", 17, "below its base"},
        {"member older than class", "class New 2 RTObject 2 0x0\nmember M uint32_t 1 37 1 0x0\n", 17,
         "below its class"},
        {"type name disagrees with id", "member Wrong string 1 37 1 0x0\n", 16, "spelt uint32_t"},
        {"unknown member type id", "member Odd uint32_t 1 13 1 0x0\n", 16, "member type id 13"},
        {"root without members", "class Empty 7 - 1 0x0\n", 16, "root class Empty has no members"},
        {"unknown record", "klass X 7 - 1 0x0\n", 16, "unknown record 'klass'"},
        {"missing field", "member Short uint32_t 1 37 1\n", 16, "takes 6 fields"},
        {"bad number", "member Bad uint32_t x1 37 1 0x0\n", 16, "member id 'x1'"},
        {"bad flags", "member Bad uint32_t 1 37 1 5\n", 16, "member flags '5'"},
        {"alias of unknown id", "alias DINT 8\n", 16, "member type id 8"},
        {"alias twice", "alias UDINT 37\nalias UDINT 37\n", 16, "alias UDINT"},
        {"member type id twice", "type 37 uint32_t2 uint32\n", 16, "member type id 37"},
        {"unknown kind", "type 5 float real\n", 16, "unknown kind 'real'"},
        {"container of wrong form", "type 48 list<string> vector\n", 16, "vector<...>"},
        {"record that is no root", "type 3 Derived record\nclass Derived 2002 ReturnInfo 1 0x0\n", 16,
         "record type Derived"},
        {"member older than its record",
         "type 40 Later record\nclass Later 3001 - 11 0x0\n"
         "member A uint32_t 7 37 11 0x0\nclass Holder 3002 - 1 0x0\n"
         "member L Later 8 40 1 0x0\n",
         20, "record Later"},
        {"init of unknown member", "init ReturnInfo Nothing 1\n", 16, "Nothing is no own member"},
        {"setter of unknown class", "setter Nobody Msg\n", 16, "Nobody is no class"},
        {"member before any class", "", 1, "member before the first class"},
    };
    for (const Case& c : cases) {
        const std::string data = c.line == 1 ? "member A uint32_t 0 37 1 0x0\n" + kValid : kValid + c.extra;
        const GeneratorRun run = Generate(data);
        EXPECT_EQ(run.status, 1) << c.what << "\n" << run.output;
        const std::string where = (m_dir / "schema.txt").string() + ":" + std::to_string(c.line) + ": error: ";
        EXPECT_NE(run.output.find(where), std::string::npos) << c.what << "\n" << run.output;
        EXPECT_NE(run.output.find(c.message), std::string::npos) << c.what << "\n" << run.output;
        // All cases share one directory, so a case that does write `out` makes this check fail for
        // the cases after it too.
        EXPECT_FALSE(fs::exists(m_dir / "out")) << c.what;
    }
}

TEST_F(SchemaGenerator, RefusesASchemaWithoutThePolymorphicRoots) {
    // ReturnInfo alone is present here. The fault belongs to no single line, and the expected
    // position is 3, the last line of the input.
    const GeneratorRun run =
        Generate("type 37 uint32_t uint32\nclass ReturnInfo 2000 - 1 0x0\nmember Msg uint32_t 0 37 1 0x0\n");
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.output.find(":3: error: the schema has no root class RTObject"), std::string::npos) << run.output;
}

}  // namespace
