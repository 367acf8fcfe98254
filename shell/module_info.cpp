// The module information record the system loader reads: the module's name
// and attribute, the gp value its code relies on, and where the export and
// import tables lie. The addresses are fixed up by the loader.
#include <stdint.h>

extern "C" {
extern char _gp[];
extern const uint32_t __lib_ent_top[], __lib_ent_btm[];
extern const uint32_t __lib_stub_top[], __lib_stub_btm[];
}

struct ModuleInfo {
    uint16_t attribute;
    uint8_t version[2];
    char name[28];
    const void *gp;
    const void *exportsStart;
    const void *exportsEnd;
    const void *importsStart;
    const void *importsEnd;
    uint32_t reserved[3];
};
static_assert(sizeof(void *) != 4 || sizeof(ModuleInfo) == 64, "the loader reads a 64-byte record");

// The tables start just past the zero word that opens each of them.
extern "C" __attribute__((section(".rodata.sceModuleInfo"), used, aligned(16)))
const ModuleInfo module_info = {
    0x0800,
    {1, 0},
    "VANTRELOQUISPADERIN",
    _gp,
    __lib_ent_top + 1,
    __lib_ent_btm,
    __lib_stub_top + 1,
    __lib_stub_btm,
    {0, 0, 0},
};
