# mult and multu leave the 64-bit product in hi and lo; div and divu leave
# the quotient (rounded toward zero) in lo and the remainder (with the
# dividend's sign) in hi. mthi and mtlo set them directly.
    .include "check.inc"
    .macro product op, a, b, high, low
    li    $t0, \a
    li    $t1, \b
    # div and divu with three operands, the first $zero, are the bare
    # instructions (no check for a zero divisor).
    .ifc \op, div
    div   $zero, $t0, $t1
    .else
    .ifc \op, divu
    divu  $zero, $t0, $t1
    .else
    \op   $t0, $t1
    .endif
    .endif
    mfhi  $t2
    expect $t2, \high
    mflo  $t2
    expect $t2, \low
    .endm

    product mult,  -1, -1, 0x00000000, 0x00000001
    product multu, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFE, 0x00000001
    product mult,  0xFFFFFFFF, 0x00000002, 0xFFFFFFFF, 0xFFFFFFFE
    product multu, 0xFFFFFFFF, 0x00000002, 0x00000001, 0xFFFFFFFE
    product mult,  0x80000000, 0x80000000, 0x40000000, 0x00000000
    product multu, 0x80000000, 0x80000000, 0x40000000, 0x00000000
    product mult,  0x80000000, 0x7FFFFFFF, 0xC0000000, 0x80000000
    product mult,  -7, 3, 0xFFFFFFFF, 0xFFFFFFEB
    product mult,  0x12345678, 0x10000, 0x00001234, 0x56780000
    product multu, 0x00000000, 0xFFFFFFFF, 0x00000000, 0x00000000

    product div,   7, 2, 1, 3
    product div,   -7, 2, 0xFFFFFFFF, 0xFFFFFFFD
    product div,   7, -2, 1, 0xFFFFFFFD
    product div,   -7, -2, 0xFFFFFFFF, 3
    product divu,  0xFFFFFFF9, 2, 1, 0x7FFFFFFC
    product divu,  7, 0xFFFFFFFE, 7, 0
    product div,   0x80000000, 1, 0, 0x80000000
    product div,   0x80000001, -1, 0, 0x7FFFFFFF
    product divu,  0x80000000, 0x80000000, 0, 1
    product div,   1, 0x7FFFFFFF, 1, 0

    li    $t0, 0x13572468
    mthi  $t0
    li    $t0, 0x2468ACE0
    mtlo  $t0
    mfhi  $t2
    expect $t2, 0x13572468
    mflo  $t2
    expect $t2, 0x2468ACE0
    finish
