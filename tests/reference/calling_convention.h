// Checks of the calling conventions at the module's boundary, as a 32-bit
// Windows host meets them.
//
// Calls into the module: callMeasured pushes the arguments right to left
// and looks at what the callee left behind. A callee-cleaned (stdcall)
// entry point leaves no argument bytes on the stack and keeps ebx, esi, edi
// and ebp; a caller-cleaned one leaves its arguments.
//
// Calls out of the module (the row callback, stdcall; the save callbacks,
// cdecl): a CallbackProbe entered at the top of a callback notes where each
// call comes from and how deep the stack is there. When caller and callee
// agree on who removes the arguments, every call from one place of the
// caller finds the stack at the same depth; when they disagree the depth
// moves by the arguments' size at each call.
//
// Elsewhere (64-bit targets, one convention) the measurements are trivial:
// nothing is left and the depth never moves.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace reference {

struct CallReport {
    int32_t result = 0;
    int32_t bytesLeft = 0;       // argument bytes the callee left on the stack
    bool registersKept = true;   // ebx, esi and edi as they were before the call
};

// Calls function(arguments...), each argument one machine word.
CallReport callMeasured(const void* function, std::initializer_list<uintptr_t> arguments);

class CallbackProbe {
public:
    // At the top of a callback:
    //   probe.enter(__builtin_return_address(0), __builtin_frame_address(0));
    void enter(const void* returnAddress, const void* frame);
    size_t calls() const { return calls_; }
    // "" when every call site kept its depth, else the first that moved.
    const std::string& trouble() const { return trouble_; }

private:
    struct Site {
        const void* returnAddress;
        const void* frame;
    };
    std::vector<Site> sites_;
    size_t calls_ = 0;
    std::string trouble_;
};

}  // namespace reference
