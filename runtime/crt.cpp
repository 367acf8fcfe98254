// The constructor and destructor runners, kept in the .init and .fini code
// sections. The linker script collects the lists into .ctors and .dtors.
#include "startup.h"

typedef void (*ListedFunction)();

extern "C" {
extern ListedFunction __ctors_start[], __ctors_end[];
extern ListedFunction __dtors_start[], __dtors_end[];
}

namespace {

// Out of line and in .text, so that the lists' addresses are formed here:
// the .init and .fini code reaches it by a branch and holds nothing that
// the loader must fix up.
__attribute__((noinline)) void runList(bool destructors) {
    if (destructors) {
        for (ListedFunction *entry = __dtors_end; entry != __dtors_start;) (*--entry)();
    } else {
        for (ListedFunction *entry = __ctors_start; entry != __ctors_end; ++entry) (*entry)();
    }
}

}  // namespace

__attribute__((section(".init"))) void runtimeRunConstructors() { runList(false); }

__attribute__((section(".fini"))) void runtimeRunDestructors() { runList(true); }
