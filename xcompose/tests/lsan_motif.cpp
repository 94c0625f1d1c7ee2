// Motif keeps a default render table for each display it meets and never
// frees it; the attachment panel's tests open a toolkit per test, so the
// tables read as leaked at exit. Their stacks reach Motif's own frames only
// when the unwinder reads the library's unwind tables (it keeps no frame
// pointers), so this binary unwinds allocations that way.
extern "C" const char* __asan_default_options() { return "fast_unwind_on_malloc=0"; }
extern "C" const char* __lsan_default_suppressions() { return "leak:XmeGetDefaultRenderTable\n"; }
