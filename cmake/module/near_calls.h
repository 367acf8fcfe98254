/* Included ahead of every module source by the cross build.

   The whole segment is a few tens of KiB, well within the +-128 KiB that a
   pc-relative branch reaches, so a direct call (jal) is assembled as a
   branch and link (bal) and a direct jump (j, the compiler's tail calls) as
   a branch (b). Each does exactly what the jump did, delay slot included,
   and needs no relocation: a branch moves with the segment, so the loader
   has nothing to fix up. A target out of a branch's reach is a link error,
   never a wrong address. */
__asm__(".macro jal target\n\tbal \\target\n.endm\n"
        ".macro j target\n\tb \\target\n.endm\n");
