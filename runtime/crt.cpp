// The constructor and destructor runners, kept in the .init and .fini code
// sections. The linker script collects the lists into .ctors and .dtors.
#include "startup.h"

typedef void (*ListedFunction)();

// The counts are absolute symbols, numbers the linker script works out:
// only the lists' starts move with the module and need a relocation.
extern "C" {
extern ListedFunction __ctors_start[], __dtors_start[];
extern const char __ctors_count[], __dtors_count[];
}

namespace {

// Out of line and in .text, so that the lists' addresses are formed here:
// the .init and .fini code reaches it by a branch and holds nothing that
// the loader must fix up.
__attribute__((noinline)) void runList(bool destructors) {
    if (destructors) {
        for (uintptr_t i = reinterpret_cast<uintptr_t>(__dtors_count); i != 0;) __dtors_start[--i]();
    } else {
        for (uintptr_t i = 0; i != reinterpret_cast<uintptr_t>(__ctors_count); ++i) __ctors_start[i]();
    }
}

}  // namespace

__attribute__((section(".init"))) void runtimeRunConstructors() { runList(false); }

__attribute__((section(".fini"))) void runtimeRunDestructors() { runList(true); }
