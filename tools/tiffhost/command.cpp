#include "command.h"

#include <algorithm>
#include <cstring>

namespace {

// A function-local list, so that registrations from other files' static
// initialisers never see it unconstructed.
std::vector<const Command*>& commandList() {
    static std::vector<const Command*> list;
    return list;
}

}  // namespace

CommandRegistration::CommandRegistration(const Command& command) {
    commandList().push_back(&command);
}

std::vector<const Command*> registeredCommands() {
    std::vector<const Command*> sorted = commandList();
    std::sort(sorted.begin(), sorted.end(), [](const Command* a, const Command* b) {
        return std::strcmp(a->name, b->name) < 0;
    });
    return sorted;
}

const Command* findCommand(const std::string& name) {
    for (const Command* command : commandList())
        if (name == command->name) return command;
    return nullptr;
}
