// The subcommands of tiffhost. Each lives in its own file and registers
// itself with a static CommandRegistration, so adding one is adding a file.
#pragma once

#include <string>
#include <vector>

struct CommandContext {
    std::string name;               // the subcommand's name, for messages
    std::vector<std::string> args;  // its arguments, without the name
    std::string modulePath;         // the filter module to load
};

struct Command {
    const char* name;
    const char* summary;  // one line for the overview
    int (*run)(const CommandContext& context);
};

// Exit codes shared by every subcommand.
enum ExitCode : int {
    EXIT_DONE = 0,
    EXIT_FAILED = 1,  // the module or the host reported a failure
    EXIT_USAGE = 2,   // the command line was not understood
};

class CommandRegistration {
public:
    explicit CommandRegistration(const Command& command);
};

// Every registered subcommand, sorted by name.
std::vector<const Command*> registeredCommands();
const Command* findCommand(const std::string& name);
