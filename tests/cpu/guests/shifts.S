# Shifts by a constant and by a register: sra copies the sign bit in, srl
# and sll bring zeros; the variable forms use only the low five bits of rs.
    .include "check.inc"
    li    $t0, 0x80000001
    sll   $t1, $t0, 0
    expect $t1, 0x80000001
    sll   $t1, $t0, 1
    expect $t1, 0x00000002
    sll   $t1, $t0, 31
    expect $t1, 0x80000000
    srl   $t1, $t0, 1
    expect $t1, 0x40000000
    srl   $t1, $t0, 31
    expect $t1, 0x00000001
    sra   $t1, $t0, 1
    expect $t1, 0xC0000000
    sra   $t1, $t0, 31
    expect $t1, 0xFFFFFFFF
    sra   $t1, $t0, 0
    expect $t1, 0x80000001
    li    $t0, 0x7FFFFFFF
    sra   $t1, $t0, 30
    expect $t1, 0x00000001
    sra   $t1, $t0, 31
    expect $t1, 0x00000000

    li    $t0, 0x80000001
    li    $t2, 1
    sllv  $t1, $t0, $t2
    expect $t1, 0x00000002
    srlv  $t1, $t0, $t2
    expect $t1, 0x40000000
    srav  $t1, $t0, $t2
    expect $t1, 0xC0000000
    li    $t2, 31
    srav  $t1, $t0, $t2
    expect $t1, 0xFFFFFFFF
    srlv  $t1, $t0, $t2
    expect $t1, 0x00000001
    # 32 shifts by 0, 33 by 1, -1 by 31: only rs's low five bits count.
    li    $t2, 32
    sllv  $t1, $t0, $t2
    expect $t1, 0x80000001
    srav  $t1, $t0, $t2
    expect $t1, 0x80000001
    li    $t2, 33
    srlv  $t1, $t0, $t2
    expect $t1, 0x40000000
    srav  $t1, $t0, $t2
    expect $t1, 0xC0000000
    li    $t2, -1
    sllv  $t1, $t0, $t2
    expect $t1, 0x80000000
    srlv  $t1, $t0, $t2
    expect $t1, 0x00000001
    # A register shifted into itself, and the amount's register as the target.
    li    $t3, 0x00F0
    sll   $t3, $t3, 4
    expect $t3, 0x0F00
    li    $t3, 4
    li    $t4, 0xF000
    srlv  $t3, $t4, $t3
    expect $t3, 0x0F00
    # Writes to zero are lost.
    sll   $zero, $t0, 1
    expect $zero, 0
    finish
