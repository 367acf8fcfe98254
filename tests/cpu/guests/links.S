# Every linking branch and jalr writes the address of the instruction after
# its delay slot: jal and jalr to ra (or jalr's rd), bltzal, bgezal and
# their likely forms to ra whether they are taken or not, and the slot sees
# the link already written.
    .include "check.inc"
    # jal: the slot runs with ra set.
    move  $ra, $zero
    jal   1f
    move  $t0, $ra
after_jal:
    b     2f
    nop
1:  expect $ra, after_jal
    expect $t0, after_jal
    jr    $ra
    nop
2:
    # jalr with rd = ra and with another rd; the target is rs.
    la    $t1, 3f
    jalr  $t1
    nop
after_jalr:
    b     4f
    nop
3:  expect $ra, after_jalr
    jr    $ra
    nop
4:  la    $t1, 5f
    move  $ra, $zero
    jalr  $t2, $t1
    move  $t3, $t2
after_jalr_t2:
    b     6f
    nop
5:  expect $t2, after_jalr_t2
    expect $t3, after_jalr_t2
    expect $ra, 0
    jr    $t2
    nop
6:
    # bltzal / bgezal, taken and not taken: the link is written either way.
    li    $t4, -1
    move  $ra, $zero
    bltzal $t4, 7f
    nop
after_bltzal_taken:
    b     8f
    nop
7:  expect $ra, after_bltzal_taken
    jr    $ra
    nop
8:  move  $ra, $zero
    bltzal $zero, 9f
    nop
after_bltzal_not:
    expect $ra, after_bltzal_not
    b     10f
    nop
9:  unreachable
10: move  $ra, $zero
    bgezal $zero, 11f
    nop
after_bgezal_taken:
    b     12f
    nop
11: expect $ra, after_bgezal_taken
    jr    $ra
    nop
12: move  $ra, $zero
    bgezal $t4, 13f
    nop
after_bgezal_not:
    expect $ra, after_bgezal_not
    b     14f
    nop
13: unreachable
14:
    # The likely forms: linked when taken and when not (the slot annulled).
    move  $ra, $zero
    move  $t5, $zero
    bltzall $t4, 15f
    addiu $t5, $t5, 1
after_bltzall_taken:
    b     16f
    nop
15: expect $ra, after_bltzall_taken
    expect $t5, 1
    jr    $ra
    nop
16: move  $ra, $zero
    move  $t5, $zero
    bltzall $zero, 17f
    addiu $t5, $t5, 1
after_bltzall_not:
    expect $ra, after_bltzall_not
    expect $t5, 0
    b     18f
    nop
17: unreachable
18: move  $ra, $zero
    move  $t5, $zero
    bgezall $zero, 19f
    addiu $t5, $t5, 1
after_bgezall_taken:
    b     20f
    nop
19: expect $ra, after_bgezall_taken
    expect $t5, 1
    jr    $ra
    nop
20: move  $ra, $zero
    move  $t5, $zero
    bgezall $t4, 21f
    addiu $t5, $t5, 1
after_bgezall_not:
    expect $ra, after_bgezall_not
    expect $t5, 0
    b     22f
    nop
21: unreachable
22:
    # j and jr link nothing.
    move  $ra, $zero
    j     23f
    nop
23: la    $t1, 24f
    jr    $t1
    nop
24: expect $ra, 0
    finish
