// unicorn 2.0.1 allocates a code bitmap for a page when the guest stores into
// a page that also holds translated code (the module's data can share its
// last code page, depending on the load address) and does not free it in
// uc_close. The leak is the library's: LeakSanitizer, in the test build, is
// told to leave it out in every program that drives unicorn.
extern "C" const char *__lsan_default_suppressions() { return "leak:libunicorn.so\n"; }
