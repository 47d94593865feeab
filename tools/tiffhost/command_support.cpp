/*
 * Gives the subcommands one way to word failures, read options and reach the filter module. The
 * status reporters build up a subject and words and end in reportError, which alone writes to
 * stderr. The option readers share the caller's index into context.args and move it past what they
 * consumed, so the caller's loop must not advance it again after a match. A module is loaded
 * before its entry points are looked up, and a null entry point means the failure has already been
 * reported.
 */
#include "command_support.h"

#include <iostream>

#include "failure_messages.h"
#include "qxtif/status.h"
#include "qxtif/host_kernel.h"

std::string pageSubject(const std::string& file, int32_t page) {
    return file + ": page " + std::to_string(page);
}

void reportStatus(const CommandContext& context, const std::string& subject, int32_t status) {
    reportStatus(context, subject, statusWords(status), status);
}

void reportStatus(const CommandContext& context, const std::string& subject,
                  const std::string& words, int32_t status) {
    reportError(context, subject + ": " + failureText(words, status));
}

void reportOpenFailure(const CommandContext& context, const std::string& file) {
    reportError(context,
                "cannot open '" + file + "': " + failureText(openFailureWords(file), FLT_ERR_OPEN));
}

void reportFileStatus(const CommandContext& context, const std::string& file,
                      const std::string& subject, int32_t status) {
    // An open failure concerns the file as a whole, so the subject, which may name a page or
    // comment, is dropped and the file is named instead.
    if (status == FLT_ERR_OPEN) reportOpenFailure(context, file);
    else reportStatus(context, subject, status);
}

void reportError(const CommandContext& context, const std::string& message) {
    std::cerr << "tiffhost " << context.name << ": " << message << "\n";
}

bool wantsHelp(const CommandContext& context) {
    for (const std::string& arg : context.args)
        if (arg == "--help" || arg == "-h") return true;
    return false;
}

bool parsePageNumber(const std::string& text, int32_t& page) {
    // Nine digits at most keep the sum at 999999999 or less, which fits int32_t, so the loop
    // cannot overflow. Longer text is refused even when its extra digits are leading zeros.
    if (text.empty() || text.size() > 9) return false;
    int32_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
    }
    // Zero is refused because pages count from 1. `page` is written only on success, so a caller's
    // default survives a bad number.
    if (value < 1) return false;
    page = value;
    return true;
}

bool takeOption(const CommandContext& context, size_t& i, const char* name, std::string& value,
                bool& missing) {
    const std::string& arg = context.args[i];
    const std::string option = std::string("--") + name;
    missing = false;
    if (arg == option) {
        if (i + 1 >= context.args.size()) {
            // i stays on the option here, so a caller must stop on `missing`; looping on would
            // read the same argument again.
            missing = true;
            return true;
        }
        value = context.args[i + 1];
        i += 2;
        return true;
    }
    // The comparison includes the "=", so "--pages" does not pass for "--page". For "--page=3"
    // seven characters are compared and the value starts at index 7. "--page=" yields an empty
    // value with `missing` false, which callers have to check themselves.
    if (arg.compare(0, option.size() + 1, option + "=") == 0) {
        value = arg.substr(option.size() + 1);
        i += 1;
        return true;
    }
    return false;
}

bool takeOutputOption(const CommandContext& context, size_t& i, std::string& value, bool& missing) {
    // Only the exact argument "-o" is handled below; the long forms go through takeOption.
    if (context.args[i] != "-o") return takeOption(context, i, "output", value, missing);
    missing = i + 1 >= context.args.size();
    if (!missing) value = context.args[i + 1];
    i += missing ? 1 : 2;
    return true;
}

OptionTaken takePageOption(const CommandContext& context, size_t& i, int32_t& page) {
    std::string value;
    bool missing = false;
    if (!takeOption(context, i, "page", value, missing)) return OptionTaken::No;
    if (missing || !parsePageNumber(value, page)) {
        reportError(context, "--page needs a page number counted from 1");
        return OptionTaken::Wrong;
    }
    return OptionTaken::Yes;
}

OptionTaken takePngOutput(const CommandContext& context, size_t& i, std::string& png) {
    std::string value;
    bool missing = false;
    if (!takeOutputOption(context, i, value, missing)) return OptionTaken::No;
    // The empty test catches "--output=", which takeOutputOption does not count as missing.
    if (missing || value.empty()) {
        reportError(context, "-o needs the PNG file to write");
        return OptionTaken::Wrong;
    }
    png = value;
    return OptionTaken::Yes;
}

bool loadModule(const CommandContext& context, FilterModule& module) {
    if (module.load(context.modulePath)) return true;
    reportError(context, "cannot load module " + context.modulePath + ": " + module.error());
    return false;
}

FilterEntryPoint loadEntryPoint(const CommandContext& context, FilterModule& module,
                                FilterEntry entry) {
    // Loading has to come first, as the lookup searches the loaded module. Both steps report their
    // own failure, so the caller only tests for null.
    if (!loadModule(context, module)) return nullptr;
    return findEntryPoint(context, module, entry);
}

FilterEntryPoint findEntryPoint(const CommandContext& context, const FilterModule& module,
                                FilterEntry entry) {
    FilterEntryPoint point = module.find(entry);
    if (!point) {
        const FilterEntryName& e = filterEntryName(entry);
        reportError(context, "module " + context.modulePath + " has no entry point " + e.name +
                                 " (ordinal " + std::to_string(e.ordinal) + ")");
    }
    return point;
}

HostFile::HostFile(const std::string& name, uint32_t flags, uint32_t mode)
    : handle_(hostOpen(name.c_str(), flags, mode)) {}

HostFile::~HostFile() {
    // A negative handle means the open failed and there is nothing to close.
    if (handle_ >= 0) hostClose(handle_);
}
