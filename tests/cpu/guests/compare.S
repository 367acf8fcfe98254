# The set-less-than forms: slt and slti compare signed, sltu and sltiu
# unsigned, and both immediates are sign-extended first (sltiu's too, so
# 0xFFFF stands for 0xFFFFFFFF). Then the branch conditions at 0 and either
# side of it, and at the ends of the signed range.
    .include "check.inc"
    li    $t0, -1
    li    $t1, 1
    slt   $t2, $t0, $t1
    expect $t2, 1
    slt   $t2, $t1, $t0
    expect $t2, 0
    sltu  $t2, $t0, $t1
    expect $t2, 0
    sltu  $t2, $t1, $t0
    expect $t2, 1
    slt   $t2, $t1, $t1
    expect $t2, 0
    sltu  $t2, $t1, $t1
    expect $t2, 0
    li    $t3, 0x80000000
    li    $t4, 0x7FFFFFFF
    slt   $t2, $t3, $t4
    expect $t2, 1
    sltu  $t2, $t3, $t4
    expect $t2, 0

    # slti: the immediate 0x8000 is -32768, 0x7FFF is 32767.
    li    $t5, -32768
    slti  $t2, $t5, -32768
    expect $t2, 0
    li    $t5, -32769
    slti  $t2, $t5, -32768
    expect $t2, 1
    li    $t5, 32766
    slti  $t2, $t5, 32767
    expect $t2, 1
    li    $t5, 32767
    slti  $t2, $t5, 32767
    expect $t2, 0
    slti  $t2, $t0, 0
    expect $t2, 1
    slti  $t2, $zero, 0
    expect $t2, 0
    # sltiu: 0xFFFF becomes 0xFFFFFFFF, 0x8000 becomes 0xFFFF8000.
    li    $t5, 0xFFFFFFFE
    sltiu $t2, $t5, -1
    expect $t2, 1
    sltiu $t2, $t0, -1
    expect $t2, 0
    li    $t5, 0xFFFF7FFF
    sltiu $t2, $t5, -32768
    expect $t2, 1
    li    $t5, 0xFFFF8000
    sltiu $t2, $t5, -32768
    expect $t2, 0
    li    $t5, 0x8000
    sltiu $t2, $t5, -32768
    expect $t2, 1
    sltiu $t2, $zero, 1
    expect $t2, 1
    sltiu $t2, $t1, 1
    expect $t2, 0

    # Branch conditions, counted in t6: each taken branch adds its bit.
    .macro taken branch, reg, bit
    \branch \reg, 1f
    nop
    b     2f
    nop
1:  ori   $t6, $t6, \bit
2:
    .endm
    li    $t7, 0x80000000
    li    $t8, 0x7FFFFFFF
    move  $t6, $zero
    taken bltz, $t0, 0x001     # -1 < 0
    taken bltz, $zero, 0x002
    taken bltz, $t7, 0x004
    taken bgez, $zero, 0x008
    taken bgez, $t0, 0x010
    taken bgez, $t8, 0x020
    taken blez, $zero, 0x040
    taken blez, $t1, 0x080
    taken blez, $t7, 0x100
    taken bgtz, $zero, 0x200
    taken bgtz, $t1, 0x400
    taken bgtz, $t7, 0x800
    expect $t6, 0x001 | 0x004 | 0x008 | 0x020 | 0x040 | 0x100 | 0x400
    move  $t6, $zero
    beq   $t0, $t1, 1f
    nop
    ori   $t6, $t6, 1          # not taken: -1 and 1 differ
1:  bne   $t1, $t1, 2f
    nop
    ori   $t6, $t6, 2
2:  beq   $t3, $t3, 3f
    nop
    ori   $t6, $t6, 4          # skipped
3:  expect $t6, 3
    finish
