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

__attribute__((section(".init"))) void runtimeRunConstructors() {
    ListedFunction *end = __ctors_start + reinterpret_cast<uintptr_t>(__ctors_count);
    for (ListedFunction *entry = __ctors_start; entry != end; ++entry) (*entry)();
}

__attribute__((section(".fini"))) void runtimeRunDestructors() {
    for (ListedFunction *entry = __dtors_start + reinterpret_cast<uintptr_t>(__dtors_count); entry != __dtors_start;)
        (*--entry)();
}
