// unicorn 2.0.1 allocates a code bitmap for a page when the guest stores into
// a page that also holds translated code (the module's data can share its
// last code page, depending on the load address) and does not free it in
// uc_close. LeakSanitizer, in the test build, is told to leave out leaks
// allocated under that one function in every program that drives unicorn;
// any other leak, ours or the library's, still fails.
extern "C" const char *__lsan_default_suppressions() { return "leak:tb_invalidate_phys_page_fast_mipsel\n"; }
