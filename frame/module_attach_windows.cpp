// The DLL's entry point: process and thread attach and detach.
#include <windows.h>

#include "frame/module_state.h"

extern HMODULE gModuleInstance;

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
    switch (reason) {
    case DLL_PROCESS_ATTACH:
        gModuleInstance = instance;
        return moduleProcessAttach() ? TRUE : FALSE;
    case DLL_PROCESS_DETACH:
        // Non-null: the process is ending rather than unloading the module.
        moduleProcessDetach(reserved != nullptr);
        return TRUE;
    case DLL_THREAD_DETACH:
        moduleThreadDetach();
        return TRUE;
    default:  // thread attach: a thread's context is made on first use
        return TRUE;
    }
}
