// The host has no .init/.fini lists of the module's own: nothing to run.
#include "runtime/startup.h"

void runtimeRunConstructors() {}
void runtimeRunDestructors() {}
