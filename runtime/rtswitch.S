// Thread context switch for x86_64: saves the callee-saved registers, the
// stack pointer, the resume address and the floating-point control words of
// one thread and resumes another. The signal mask is switched by the caller.
// Offsets follow RtContext in rtthread.h.

        .text
        .globl  _pr_ctx_switch
        .type   _pr_ctx_switch, @function
// void _pr_ctx_switch(RtContext* from /* rdi */, RtContext* to /* rsi */)
_pr_ctx_switch:
        .cfi_startproc
        movq    (%rsp), %rax
        movq    %rbx, 0(%rdi)
        movq    %rbp, 8(%rdi)
        movq    %r12, 16(%rdi)
        movq    %r13, 24(%rdi)
        movq    %r14, 32(%rdi)
        movq    %r15, 40(%rdi)
        leaq    8(%rsp), %rcx
        movq    %rcx, 48(%rdi)
        movq    %rax, 56(%rdi)
        stmxcsr 64(%rdi)
        fnstcw  68(%rdi)

        movq    0(%rsi), %rbx
        movq    8(%rsi), %rbp
        movq    16(%rsi), %r12
        movq    24(%rsi), %r13
        movq    32(%rsi), %r14
        movq    40(%rsi), %r15
        ldmxcsr 64(%rsi)
        fldcw   68(%rsi)
        movq    48(%rsi), %rsp
        jmpq    *56(%rsi)
        .cfi_endproc
        .size   _pr_ctx_switch, .-_pr_ctx_switch

        .globl  _pr_ctx_capture
        .type   _pr_ctx_capture, @function
// void _pr_ctx_capture(RtContext* context /* rdi */)
_pr_ctx_capture:
        .cfi_startproc
        movq    (%rsp), %rax
        movq    %rbx, 0(%rdi)
        movq    %rbp, 8(%rdi)
        movq    %r12, 16(%rdi)
        movq    %r13, 24(%rdi)
        movq    %r14, 32(%rdi)
        movq    %r15, 40(%rdi)
        leaq    8(%rsp), %rcx
        movq    %rcx, 48(%rdi)
        movq    %rax, 56(%rdi)
        stmxcsr 64(%rdi)
        fnstcw  68(%rdi)
        ret
        .cfi_endproc
        .size   _pr_ctx_capture, .-_pr_ctx_capture

// First code of a new thread, entered with a 16-byte aligned stack.
        .globl  _pr_thread_trampoline
        .type   _pr_thread_trampoline, @function
_pr_thread_trampoline:
        .cfi_startproc
        .cfi_undefined rip
        xorl    %ebp, %ebp
        call    _pr_thread_main
        ud2
        .cfi_endproc
        .size   _pr_thread_trampoline, .-_pr_thread_trampoline

        .section .note.GNU-stack,"",@progbits
