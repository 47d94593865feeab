// Running the built tiffhost binary as its users do: arguments, exit code,
// and what it printed on stdout and stderr (Windows line ends made plain).
#pragma once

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

}  // namespace testkit
