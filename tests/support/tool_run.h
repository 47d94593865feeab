// Running the built tiffhost binary as its users do: arguments, exit code,
// and what it printed on stdout and stderr (Windows line ends made plain).
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace testkit {

struct ToolRun {
    int exitCode = -1;
    std::string out;
    std::string err;

    bool outHas(const std::string& text) const { return out.find(text) != std::string::npos; }
    bool errHas(const std::string& text) const { return err.find(text) != std::string::npos; }
};

ToolRun runTiffhost(const std::vector<std::string>& args);

// Occurrences of `part` in `text`.
size_t countOf(const std::string& text, const std::string& part);

// A command line that must fail: its exit code, and a part of what it says
// on stderr.
struct FailingRun {
    std::vector<std::string> args;
    int exitCode;
    std::string errorPart;
};

// Runs each, expecting its exit code and words; a failure (exit code 1)
// says so in one line on stderr and prints nothing on stdout. `after`, when
// given, runs after each with the command line (for checks of its own).
void expectFailingRuns(const std::vector<FailingRun>& runs,
                       const std::function<void(const std::string&)>& after = nullptr);

}  // namespace testkit
