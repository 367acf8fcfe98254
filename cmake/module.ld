/* One segment at address 0, sections in the order the module loader expects.
   Linked with -q so the relocations stay in the output for the image builder. */
OUTPUT_FORMAT("elf32-tradlittlemips")
OUTPUT_ARCH(mips)
ENTRY(module_start)

SECTIONS
{
  . = 0;
  /* The module's own operations stay whole, called or not: tools and tests
     call them by symbol. The run-time's helpers, the pass function that only
     the native unit tests call (runLimiter runs its own copy of the pass) and
     unused C library names are kept only when code calls them. */
  .text : {
    /* gp sits 0x7FF0 past the segment's start, so that every address of a
       segment of up to 65,520 bytes is within a signed 16-bit offset of it
       (a larger one fails to link): the
       module's data is reached from gp in one instruction with no relocation.
       Defined here, it moves with the segment and carries a relocation. */
    _gp = . + 0x7FF0;
    *(.text.module_start)
    KEEP(*(.text._Z*textScreen* .text._Z*colourTo* .text._Z*limiterAnnounce* .text._Z*limiterNextSetting*
           .text._Z*limiterLabel* .text._Z*runLimiter* .text._Z*shell*))
    *(.text .text.*)
  }
  .init : { KEEP(*(.init)) }
  .fini : { KEEP(*(.fini)) }
  /* Stub slots are pairs of instructions, 8-byte aligned as the loader expects. */
  .sceStub.text : ALIGN(8) { KEEP(*(.sceStub.text)) }
  .lib.ent.top : { KEEP(*(.lib.ent.top)) }
  .lib.ent : { KEEP(*(.lib.ent)) }
  .lib.ent.btm : { KEEP(*(.lib.ent.btm)) }
  .lib.stub.top : { KEEP(*(.lib.stub.top)) }
  .lib.stub : { KEEP(*(.lib.stub)) }
  .lib.stub.btm : { KEEP(*(.lib.stub.btm)) }
  .rodata.sceModuleInfo : ALIGN(16) { KEEP(*(.rodata.sceModuleInfo)) }
  .rodata.sceResident : { KEEP(*(.rodata.sceResident)) }
  .rodata.sceNid : { KEEP(*(.rodata.sceNid)) }
  /* With -fdata-sections the compiler gives each named small object a
     section .sdata.<name>, writable or not. Writable data with an initial
     value other than zero is placed in .sdata by the source itself, with
     __attribute__((section(".sdata"))) (textScreen is the one such object);
     the compiler puts its unnamed constants there too. Every other
     .sdata.<name> holds a constant, reached from gp like all small data and
     write-protected here: a store to it faults in the simulator, and the
     image tests check where the font, the limit table and the state lie. */
  .rodata (READONLY) : { *(.rodata .rodata.* .rodata1) *(.sdata.*) }

  /* Constructor and destructor lists, each ended by a zero word. */
  .ctors : ALIGN(4) {
    __ctors_start = .;
    KEEP(*(SORT(.init_array.*))) KEEP(*(.init_array)) KEEP(*(.ctors))
    __ctors_end = .;
    LONG(0)
  }
  .dtors : ALIGN(4) {
    __dtors_start = .;
    KEEP(*(SORT(.fini_array.*))) KEEP(*(.fini_array)) KEEP(*(.dtors))
    __dtors_end = .;
    LONG(0)
  }
  /* The loader's list of sections includes .data and .bss even when the
     module has nothing for them (its data is all small data): the
     assignments to . keep each as an empty section. */
  .data : { *(.data .data.*) . = .; }

  . = ALIGN(16);
  .sdata : { *(.sdata) }
  .sbss : { *(.sbss .sbss.* .scommon) }
  .bss : { *(.bss .bss.* COMMON) . = .; }
  . = ALIGN(16);
  __module_end = .;

  /DISCARD/ : {
    *(.comment) *(.note .note.*) *(.MIPS.abiflags) *(.reginfo) *(.pdr)
    *(.gnu.attributes) *(.gcc_compiled_long*) *(.mdebug.*) *(.eh_frame) *(.eh_frame_hdr) *(.gcc_except_table)
  }
}
