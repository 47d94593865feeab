// Helpers every subcommand uses: messages in one shape, option parsing,
// the filter module's entry points and files opened through the kernel.
#pragma once

#include <cstdint>
#include <string>

#include "command.h"
#include "module_loader.h"

// The subject of a message about one page: "FILE: page N".
std::string pageSubject(const std::string& file, int32_t page);

// One line on stderr: "tiffhost NAME: SUBJECT: WORDS (FLT_ERR_READ)", with
// the words statusWords gives, or the caller's own.
void reportStatus(const CommandContext& context, const std::string& subject, int32_t status);
void reportStatus(const CommandContext& context, const std::string& subject,
                  const std::string& words, int32_t status);
// One line on stderr for a file that could not be opened: "tiffhost NAME:
// cannot open 'FILE': no such file (FLT_ERR_OPEN)".
void reportOpenFailure(const CommandContext& context, const std::string& file);
// One line on stderr for a module's failure on `file`: FLT_ERR_OPEN as
// reportOpenFailure words it, any other status as reportStatus does.
void reportFileStatus(const CommandContext& context, const std::string& file,
                      const std::string& subject, int32_t status);
// One line on stderr: "tiffhost NAME: MESSAGE".
void reportError(const CommandContext& context, const std::string& message);

// True when the arguments ask for the subcommand's help.
bool wantsHelp(const CommandContext& context);

// A page number counted from 1; false for anything else.
bool parsePageNumber(const std::string& text, int32_t& page);

// Reads the option's value from "--name VALUE" or "--name=VALUE" at args[i],
// advancing i past what it used; false when args[i] is not the option.
// `missing` is set when the option is there but its value is not.
bool takeOption(const CommandContext& context, size_t& i, const char* name, std::string& value,
                bool& missing);

// The output option in any of its forms, "-o VALUE", "--output VALUE" and
// "--output=VALUE", as takeOption reads one.
bool takeOutputOption(const CommandContext& context, size_t& i, std::string& value, bool& missing);

// What an option reader found at args[i].
enum class OptionTaken {
    No,     // args[i] is something else
    Yes,    // the option and its value; i moved past them
    Wrong,  // the option without a usable value: said on stderr
};

// --page N (or --page=N): a page number counted from 1.
OptionTaken takePageOption(const CommandContext& context, size_t& i, int32_t& page);
// takeOutputOption for a PNG file to write: a missing or empty value is said.
OptionTaken takePngOutput(const CommandContext& context, size_t& i, std::string& png);

// Loads the filter module; on failure reports it and returns false.
bool loadModule(const CommandContext& context, FilterModule& module);
// Loads the filter module and finds one entry point; on failure reports
// it and returns null.
FilterEntryPoint loadEntryPoint(const CommandContext& context, FilterModule& module,
                                FilterEntry entry);
// A further entry point of a module already loaded; a missing one is
// reported and gives null.
FilterEntryPoint findEntryPoint(const CommandContext& context, const FilterModule& module,
                                FilterEntry entry);

// A file opened through the host kernel, closed when it goes.
class HostFile {
public:
    HostFile(const std::string& name, uint32_t flags, uint32_t mode);
    ~HostFile();
    HostFile(const HostFile&) = delete;
    HostFile& operator=(const HostFile&) = delete;

    bool isOpen() const { return handle_ >= 0; }
    int32_t handle() const { return handle_; }

private:
    int32_t handle_;
};
