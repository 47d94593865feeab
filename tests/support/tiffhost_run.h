// tiffhost as its users run it: the built binary with arguments, its output
// (Windows line ends made plain) and its exit code.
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

// Occurrences of `part` in `text`.
size_t countOf(const std::string& text, const std::string& part);

}  // namespace testkit
