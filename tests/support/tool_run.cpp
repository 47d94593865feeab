/*
 * Runs the built binary through the system shell with both output streams redirected to files in a
 * temporary directory, then reads those files back as text. The table-driven check of failing
 * command lines builds on that runner and on the substring counter; it reports through non-fatal
 * gtest expectations, so one bad row does not stop the rows after it.
 */
#include "support/tool_run.h"

#include <cstdlib>
#include <fstream>
#include <iterator>

#if !defined(_WIN32)
#include <sys/wait.h>
#endif

#include <gtest/gtest.h>

#include "support/host_rig.h"

namespace testkit {

namespace {

#if defined(_WIN32)
const std::string kBinary = std::string(TEST_BIN_DIR) + "/tiffhost.exe";
#else
const std::string kBinary = std::string(TEST_BIN_DIR) + "/tiffhost";
#endif

std::string readText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    std::erase(text, '\r');
    return text;
}

std::string quoted(const std::string& s) { return "\"" + s + "\""; }

}  // namespace

ToolRun runTiffhost(const std::vector<std::string>& args) {
    TempDir scratch;
    const std::string outPath = scratch.file("out.txt");
    const std::string errPath = scratch.file("err.txt");
    std::string command = quoted(kBinary);
    for (const std::string& arg : args) command += ' ' + quoted(arg);
    command += " >" + quoted(outPath) + " 2>" + quoted(errPath);
#if defined(_WIN32)
    // cmd.exe drops the outer pair of quotes of a line that starts with one.
    command = "\"" + command + "\"";
#endif
    ToolRun run;
    const int status = std::system(command.c_str());
#if defined(_WIN32)
    run.exitCode = status;
#else
    // On POSIX std::system returns a wait status, not the exit code, so the code has to be
    // unpacked; a command that did not exit normally is reported as -1.
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
#endif
    run.out = readText(outPath);
    run.err = readText(errPath);
    return run;
}

size_t countOf(const std::string& text, const std::string& part) {
    size_t n = 0;
    // The search resumes one character after the last hit, so overlapping matches count: "aa" is
    // found twice in "aaa".
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

void expectFailingRuns(const std::vector<FailingRun>& runs,
                       const std::function<void(const std::string&)>& after) {
    for (const FailingRun& c : runs) {
        std::string line;
        for (const std::string& a : c.args) line += " " + a;
        const ToolRun run = runTiffhost(c.args);
        EXPECT_EQ(run.exitCode, c.exitCode) << line << "\n" << run.err;
        EXPECT_TRUE(run.errHas(c.errorPart)) << line << "\nstderr: " << run.err;
        if (c.exitCode == 1) {
            EXPECT_EQ(run.out, "") << line;
            // Line feeds are counted, so a message without its closing newline fails here just as
            // a second line does.
            EXPECT_EQ(countOf(run.err, "\n"), 1u) << line << ": " << run.err;
        }
        if (after) after(line);
    }
}

}  // namespace testkit
