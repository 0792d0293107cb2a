// Every tool answers --help (and -h) with its usage on stdout and exit 0, and an unknown option
// or a wrong command line with the fault and the usage on stderr and exit 2, touching nothing.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

namespace {
// Drives the command-line tools as child processes through the shell and compares what they print
// and return with a table of expected outcomes. Each row's tool name and arguments go to RunTool,
// which redirects the two output streams into two files in the working directory and reads them
// back into an Answer. Those file names are fixed and every run overwrites them, so runs that
// share a directory must follow one another.
struct Answer {
    int exitCode = -1;
    std::string out, err;
};

std::string Slurp(const std::string& path)
{
    // A file that cannot be opened reads as an empty string, the same as an empty file.
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

Answer RunTool(const std::string& tool, const std::string& args)
{
    const std::string out = "tool_usage_out.txt", err = "tool_usage_err.txt";
    // The arguments are pasted in unquoted, so the shell splits them: "a.zyn b.zyn" arrives as two
    // arguments and "" as none.
    const std::string cmd = std::string(ZYN_BIN_DIR) + "/" + tool + " " + args + " > " + out + " 2> " + err;
    const int status = std::system(cmd.c_str());
    Answer a;
    // std::system returns a wait status, not the exit code, so it has to be unpacked first. An
    // abnormal end gives -1, which no row expects.
    a.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    a.out = Slurp(out);
    a.err = Slurp(err);
    return a;
}

bool StartsWith(const std::string& text, const std::string& prefix)
{
    // compare cuts the range to the text's length, so a text shorter than the prefix is simply
    // unequal, and an empty prefix matches any text.
    return text.compare(0, prefix.size(), prefix) == 0;
}
}  // namespace

TEST(ToolUsage, HelpAndWrongCommandLines)
{
    enum Stream { Out, Err };
    struct Case {
        const char* tool;
        const char* args;
        int exitCode;
        // The stream that must carry the usage; for Out the other one must stay empty too.
        Stream usageOn;
        const char* fault;  // what the first stderr line says, or null
    } cases[] = {
        {"zyn-dump", "--help", 0, Out, nullptr},
        {"zyn-dump", "-h", 0, Out, nullptr},
        {"zyn-dump", "--frobnicate", 2, Err, "zyn-dump: unknown option --frobnicate"},
        {"zyn-dump", "", 2, Err, "zyn-dump: no scene file given"},
        {"zyn-dump", "a.zyn b.zyn", 2, Err, "zyn-dump: more than one file given"},
        {"zyn-render", "--help", 0, Out, nullptr},
        {"zyn-render", "scene.zyn --out x.png --help", 0, Out, nullptr},
        {"zyn-render", "--frobnicate", 2, Err, "zyn-render: unknown option --frobnicate"},
        {"zyn-render", "scene.zyn --pos 1,2", 2, Err, "zyn-render: not a position x,y,z: 1,2"},
        {"zyn-render", "scene.zyn --out", 2, Err, "zyn-render: no value for --out"},
        {"zyn-bench", "--help", 0, Out, nullptr},
        {"zyn-bench", "scene.zyn --frames 9 -h", 0, Out, nullptr},
        {"zyn-bench", "--frobnicate", 2, Err, "zyn-bench: unknown option --frobnicate"},
        {"zyn-bench", "", 2, Err, "zyn-bench: no scene file given"},
        {"zyn-bench", "scene.zyn --frames 0", 2, Err, "zyn-bench: not a frame count 1 to 1000000: 0"},
        {"zyn-bench", "scene.zyn --size 10x", 2, Err, "zyn-bench: not a size: 10x"},
        {"zyn-bench", "scene.zyn --path", 2, Err, "zyn-bench: no value for --path"},
        {"zyn-content", "--help", 0, Out, nullptr},
        {"zyn-content", "--frobnicate", 2, Err, "zyn-content: unknown option --frobnicate"},
        {"zyn-content", "--out", 2, Err, "zyn-content: no value for --out"},
        {"zyn-content", "--out somewhere", 2, Err, "zyn-content: no --source given"},
        {"zyn-import", "--help", 0, Out, nullptr},
        {"zyn-import", "out.zyn a.xsi --frobnicate", 2, Err, "zyn-import: unknown option --frobnicate"},
        {"zyn-import", "out.zyn", 2, Err, "zyn-import: no dotXSI file or folder given"},
        {"zyn-import", "out.zyn a.xsi --loop 7", 2, Err, "zyn-import: not a loop mode 1, 2 or 3: 7"},
        {"zyn-import", "out.zyn a.xsi --weld", 2, Err, "zyn-import: no value for --weld"},
        {"xsi-dump", "-h", 0, Out, nullptr},
        {"xsi-dump", "--frobnicate", 2, Err, "xsi-dump: unknown option --frobnicate"},
        {"xsi-dump", "", 2, Err, "xsi-dump: no dotXSI file given"},
    };
    for (const Case& c : cases) {
        // Names the row in a failure message; the EXPECT checks below let the remaining rows run
        // after one fails.
        SCOPED_TRACE(std::string(c.tool) + " " + c.args);
        const Answer a = RunTool(c.tool, c.args);
        EXPECT_EQ(a.exitCode, c.exitCode);
        // The trailing space ends the tool's name, so a longer name with the same beginning does
        // not pass.
        const std::string usage = std::string("usage: ") + c.tool + " ";
        if (c.usageOn == Out) {
            EXPECT_TRUE(StartsWith(a.out, usage)) << a.out;
            EXPECT_EQ(a.err, "");
        } else {
            EXPECT_EQ(a.out, "");
            // The newline pins the end of the fault, so extra words after it fail the row.
            const std::string firstLine = c.fault ? std::string(c.fault) + "\n" : "";
            EXPECT_TRUE(StartsWith(a.err, firstLine)) << a.err;
            // The search starts behind the fault line, so the usage has to follow it. When stderr
            // is shorter than that, find returns npos and the check fails without throwing.
            EXPECT_NE(a.err.find(usage, firstLine.size()), std::string::npos) << a.err;
        }
    }
}
