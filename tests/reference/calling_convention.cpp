/*
 * Calls a function by address and reports what it left on the stack and in the registers, and
 * watches callbacks for a stack that drifts between calls. On 32-bit Windows the call goes through
 * an assembly routine that measures around it; elsewhere it is a plain cast and call, and the
 * report keeps its defaults. The probe works from the other side, comparing each entry with the
 * first one from the same return address.
 */
#include "reference/calling_convention.h"

#include <sstream>

#if defined(_WIN32) && defined(__i386__)
// Padding goes in before the arguments so that the stack is aligned once they are pushed: three
// take 12 bytes, so 4 are added. The stack pointer saved after the padding, minus the one found on
// return, gives the bytes left: 0 if the callee removed them, 12 if not.
extern "C" void referenceCallMeasured(const void* function, const uint32_t* arguments,
                                      uint32_t count, int32_t* report);

// cdecl: referenceCallMeasured(function, arguments, count, report[3]).
// The stack is aligned to 16 bytes at the call, as the compiler's own calls
// align it; -16(%ebp) keeps the stack pointer from before the arguments.
asm(R"(
    .text
    .globl _referenceCallMeasured
_referenceCallMeasured:
    pushl %ebp
    movl %esp, %ebp
    pushl %ebx
    pushl %esi
    pushl %edi
    subl $4, %esp
    movl 12(%ebp), %esi
    movl 16(%ebp), %ecx
    andl $-16, %esp
    leal (,%ecx,4), %eax
    negl %eax
    andl $15, %eax
    subl %eax, %esp
    movl %esp, -16(%ebp)
1:  testl %ecx, %ecx
    jz 2f
    decl %ecx
    pushl (%esi,%ecx,4)
    jmp 1b
2:  movl $0x1BADB002, %ebx
    movl $0x2BADB002, %esi
    movl $0x3BADB002, %edi
    call *8(%ebp)
    movl 20(%ebp), %ecx
    movl %eax, (%ecx)
    movl -16(%ebp), %eax
    subl %esp, %eax
    movl %eax, 4(%ecx)
    xorl %edx, %edx
    cmpl $0x1BADB002, %ebx
    jne 3f
    cmpl $0x2BADB002, %esi
    jne 3f
    cmpl $0x3BADB002, %edi
    jne 3f
    incl %edx
3:  movl %edx, 8(%ecx)
    leal -12(%ebp), %esp
    popl %edi
    popl %esi
    popl %ebx
    popl %ebp
    ret
)");
#endif

namespace reference {

CallReport callMeasured(const void* function, std::initializer_list<uintptr_t> arguments) {
    CallReport report;
#if defined(_WIN32) && defined(__i386__)
    std::vector<uint32_t> words(arguments.begin(), arguments.end());
    int32_t out[3] = {};
    referenceCallMeasured(function, words.data(), uint32_t(words.size()), out);
    report.result = out[0];
    report.bytesLeft = out[1];
    report.registersKept = out[2] != 0;
#else
    const uintptr_t* a = arguments.begin();
    switch (arguments.size()) {
    case 1:
        report.result = int32_t(reinterpret_cast<intptr_t (*)(uintptr_t)>(
            const_cast<void*>(function))(a[0]));
        break;
    case 3:
        report.result = int32_t(reinterpret_cast<intptr_t (*)(uintptr_t, uintptr_t, uintptr_t)>(
            const_cast<void*>(function))(a[0], a[1], a[2]));
        break;
    // The function is not called at all; the report says so through registersKept, with result
    // still 0.
    default: report.registersKept = false; break;  // not a shape of the entry points
    }
#endif
    return report;
}

void CallbackProbe::enter(const void* returnAddress, const void* frame) {
    ++calls_;
    for (const Site& site : sites_) {
        if (site.returnAddress != returnAddress) continue;
        // The stored frame is never updated and the first message is kept, so later calls cannot
        // hide the first move. A stack 12 bytes deeper than at first reads as 12, a higher one as
        // a negative number.
        if (site.frame != frame && trouble_.empty()) {
            std::ostringstream out;
            out << "call " << calls_ << " from " << returnAddress << " found the stack "
                << (static_cast<const char*>(site.frame) - static_cast<const char*>(frame))
                << " bytes away from where the first call from there found it";
            trouble_ = out.str();
        }
        return;
    }
    sites_.push_back({returnAddress, frame});
}

}  // namespace reference
