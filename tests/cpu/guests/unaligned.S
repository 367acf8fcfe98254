# lwl, lwr, swl and swr at each byte offset of a word (little-endian), the
# pairs that load and store an unaligned word, and the sign of the byte and
# halfword loads. The words at `bytes` hold the bytes 11 22 33 44 55 66 77 88.
    .include "check.inc"
    la    $s0, bytes
    .macro load op, offset, value
    li    $t0, 0xAABBCCDD
    \op   $t0, \offset($s0)
    expect $t0, \value
    .endm
    load  lwl, 0, 0x11BBCCDD
    load  lwl, 1, 0x2211CCDD
    load  lwl, 2, 0x332211DD
    load  lwl, 3, 0x44332211
    load  lwr, 0, 0x44332211
    load  lwr, 1, 0xAA443322
    load  lwr, 2, 0xAABB4433
    load  lwr, 3, 0xAABBCC44
    # The word at bytes + 1 and at bytes + 3.
    lwr   $t1, 1($s0)
    lwl   $t1, 4($s0)
    expect $t1, 0x55443322
    lwr   $t1, 3($s0)
    lwl   $t1, 6($s0)
    expect $t1, 0x77665544

    # Stores into a fresh copy of 11 22 33 44 at SCRATCH each time.
    li    $s1, SCRATCH
    li    $t2, 0x44332211
    li    $t0, 0xAABBCCDD
    .macro store op, offset, value
    sw    $t2, 0($s1)
    sw    $zero, 4($s1)
    \op   $t0, \offset($s1)
    lw    $t1, 0($s1)
    expect $t1, \value
    lw    $t1, 4($s1)
    expect $t1, 0
    .endm
    store swl, 0, 0x443322AA
    store swl, 1, 0x4433AABB
    store swl, 2, 0x44AABBCC
    store swl, 3, 0xAABBCCDD
    store swr, 0, 0xAABBCCDD
    store swr, 1, 0xBBCCDD11
    store swr, 2, 0xCCDD2211
    store swr, 3, 0xDD332211
    # An unaligned word stored at SCRATCH + 1: bytes 1-4.
    sw    $zero, 0($s1)
    sw    $zero, 4($s1)
    swr   $t0, 1($s1)
    swl   $t0, 4($s1)
    lw    $t1, 0($s1)
    expect $t1, 0xBBCCDD00
    lw    $t1, 4($s1)
    expect $t1, 0x000000AA

    # Byte and halfword loads: lb and lh extend the sign, lbu and lhu zeros.
    la    $s2, signs
    lb    $t1, 0($s2)
    expect $t1, 0xFFFFFF80
    lbu   $t1, 0($s2)
    expect $t1, 0x00000080
    lb    $t1, 1($s2)
    expect $t1, 0x0000007F
    lh    $t1, 2($s2)
    expect $t1, 0xFFFF8001
    lhu   $t1, 2($s2)
    expect $t1, 0x00008001
    lh    $t1, 4($s2)
    expect $t1, 0x00007FFF
    # sb and sh write only their bytes.
    li    $t2, 0x11223344
    sw    $t2, 0($s1)
    li    $t3, 0xFFFFFFAB
    sb    $t3, 2($s1)
    lw    $t1, 0($s1)
    expect $t1, 0x11AB3344
    sh    $t3, 2($s1)
    lw    $t1, 0($s1)
    expect $t1, 0xFFAB3344
    # Negative offsets reach below the base.
    addiu $s3, $s1, 8
    lw    $t1, -8($s3)
    expect $t1, 0xFFAB3344
    finish
    .align 2
bytes:
    .byte 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88
signs:
    .byte 0x80, 0x7F
    .half 0x8001, 0x7FFF
