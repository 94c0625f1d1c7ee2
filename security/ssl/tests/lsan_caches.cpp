// Berkeley DB keeps allocations of its own beyond a hash's close; they are
// the library's, not ours. Everything the certificate database itself
// caches goes when it is closed, so any other leak in this binary fails it.
extern "C" const char* __lsan_default_suppressions() { return "leak:libdb-5.3.so\n"; }
