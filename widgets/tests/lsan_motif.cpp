// Motif keeps a default render table for each display it meets and never
// frees it; the cursor tests open and close a second display, so its table
// reads as leaked at exit. Its stacks reach Motif's own frames only when the
// unwinder reads the library's unwind tables (it keeps no frame pointers).
extern "C" const char* __asan_default_options() { return "fast_unwind_on_malloc=0"; }
extern "C" const char* __lsan_default_suppressions() { return "leak:XmeGetDefaultRenderTable\n"; }
