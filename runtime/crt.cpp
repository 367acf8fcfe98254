// The constructor and destructor runners, kept in the .init and .fini code
// sections. The linker script collects the lists into .ctors and .dtors.
#include "startup.h"

typedef void (*ListedFunction)();

extern "C" {
extern ListedFunction __ctors_start[], __ctors_end[];
extern ListedFunction __dtors_start[], __dtors_end[];
}

__attribute__((section(".init"))) void runtimeRunConstructors() {
    for (ListedFunction *entry = __ctors_start; entry != __ctors_end; ++entry) (*entry)();
}

__attribute__((section(".fini"))) void runtimeRunDestructors() {
    for (ListedFunction *entry = __dtors_end; entry != __dtors_start;) (*--entry)();
}
