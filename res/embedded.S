/* The compiled resource file, embedded whole in read-only data. The
   assembler finds vandrelisk.res through the include path the build gives. */
  .section .rodata.vandrelisk_res,"a",@progbits
  .balign 16
  .globl vandrelisk_res_start
  .type vandrelisk_res_start, @object
vandrelisk_res_start:
  .incbin "vandrelisk.res"
  .globl vandrelisk_res_end
  .type vandrelisk_res_end, @object
vandrelisk_res_end:
  .size vandrelisk_res_start, vandrelisk_res_end - vandrelisk_res_start

/* No executable stack. */
  .section .note.GNU-stack,"",@progbits
