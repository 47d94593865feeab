// tiffhost: a command-line host for the TIFF filter module. It loads the
// module as a host application would and runs one subcommand per call.
#include <iostream>
#include <string>
#include <vector>

#include "command.h"
#include "module_loader.h"

namespace {

// The usage text goes to whichever stream the caller picks: main sends it to stderr when no
// command was given and to stdout when help was asked for.
void printOverview(std::ostream& out) {
    out << "usage: tiffhost [--module PATH] COMMAND [ARGUMENTS]\n"
           "\n"
           "Commands:\n";
    for (const Command* command : registeredCommands()) {
        std::string name = command->name;
        // Pads the name so that the summaries line up: a four-letter name gets six spaces, and a
        // name of ten or more characters still gets one.
        name.resize(name.size() < 10 ? 10 : name.size() + 1, ' ');
        out << "  " << name << command->summary << "\n";
    }
    out << "\n"
           "tiffhost COMMAND --help describes a command. --module PATH loads the\n"
           "filter module from PATH instead of QXTIF27R beside tiffhost; it may\n"
           "stand anywhere on the line.\n";
}

}  // namespace

int main(int argc, char** argv) {
    CommandContext context;
    context.modulePath = defaultModulePath();
    std::vector<std::string> words;
    // This pass takes --module out of the line wherever it stands, even after the command, so a
    // command never sees it among its arguments. When it is given twice, the last path wins.
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--module") {
            if (i + 1 >= argc) {
                std::cerr << "tiffhost: --module needs a path\n";
                return EXIT_USAGE;
            }
            context.modulePath = argv[++i];
        } else if (arg.compare(0, 9, "--module=") == 0) {
            context.modulePath = arg.substr(9);
        } else {
            words.push_back(arg);
        }
    }
    if (words.empty()) {
        printOverview(std::cerr);
        return EXIT_USAGE;
    }
    if (words[0] == "--help" || words[0] == "-h" || words[0] == "help") {
        printOverview(std::cout);
        return EXIT_DONE;
    }
    // Rewritten so that the option is looked up and run like any other command word.
    if (words[0] == "--version") words[0] = "version";
    const Command* command = findCommand(words[0]);
    if (!command) {
        std::cerr << "tiffhost: unknown command " << words[0] << " (see tiffhost --help)\n";
        return EXIT_USAGE;
    }
    context.name = command->name;
    context.args.assign(words.begin() + 1, words.end());
    return command->run(context);
}
