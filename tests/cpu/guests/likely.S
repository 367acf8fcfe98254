# The likely branches run their delay slot only when taken; when not taken
# the slot is annulled and the next instruction runs. The plain branches run
# the slot either way. t5 counts the slots that ran, t6 the taken branches.
    .include "check.inc"
    .macro slot branch, operands:vararg
    \branch \operands, 1f
    addiu $t5, $t5, 1
    b     2f
    nop
1:  addiu $t6, $t6, 1
2:
    .endm
    .macro case ran, took
    expect $t5, \ran
    expect $t6, \took
    move  $t5, $zero
    move  $t6, $zero
    .endm

    li    $t0, 1
    li    $t1, -1
    move  $t5, $zero
    move  $t6, $zero

    slot  beql, $t0, $t0
    case  1, 1
    slot  beql, $t0, $t1
    case  0, 0
    slot  bnel, $t0, $t1
    case  1, 1
    slot  bnel, $t0, $t0
    case  0, 0
    slot  blezl, $zero
    case  1, 1
    slot  blezl, $t0
    case  0, 0
    slot  bgtzl, $t0
    case  1, 1
    slot  bgtzl, $zero
    case  0, 0
    slot  bltzl, $t1
    case  1, 1
    slot  bltzl, $zero
    case  0, 0
    slot  bgezl, $zero
    case  1, 1
    slot  bgezl, $t1
    case  0, 0
    # The plain forms: the slot runs when not taken too.
    slot  beq, $t0, $t1
    case  1, 0
    slot  bne, $t0, $t0
    case  1, 0
    slot  blez, $t0
    case  1, 0
    slot  bgtz, $zero
    case  1, 0
    slot  bltz, $zero
    case  1, 0
    slot  bgez, $t1
    case  1, 0
    # An annulled slot writes nothing, not even a load's target.
    li    $t2, 0x1234
    la    $t3, word
    bnel  $zero, $zero, 3f
    lw    $t2, 0($t3)
3:  expect $t2, 0x1234
    beql  $zero, $zero, 4f
    lw    $t2, 0($t3)
4:  expect $t2, 0xCAFEF00D
    finish
    .align 2
word:
    .word 0xCAFEF00D
