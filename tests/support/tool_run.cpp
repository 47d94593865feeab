#include "support/tool_run.h"

#include <cstdlib>
#include <fstream>
#include <iterator>

#if !defined(_WIN32)
#include <sys/wait.h>
#endif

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
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
#endif
    run.out = readText(outPath);
    run.err = readText(errPath);
    return run;
}

}  // namespace testkit
