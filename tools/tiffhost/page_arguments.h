// The command line shared by the commands that work on one page of a file:
// positional words (the file first) and --page N.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "command.h"

struct PageArguments {
    std::vector<std::string> words;  // the positional arguments, the file first
    int32_t page = 1;
};

// Reads the arguments; at least `minWords` and at most `maxWords`
// positional words. EXIT_DONE, or EXIT_USAGE after saying what was wrong
// (the usage text when words are missing).
int parsePageArguments(const CommandContext& context, const char* usage, size_t minWords,
                       size_t maxWords, PageArguments& parsed);
