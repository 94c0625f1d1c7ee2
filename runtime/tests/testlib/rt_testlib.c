// Loaded by the library tests under several paths.
int rt_testlib_answer(void) { return 42; }
int rt_testlib_value = 7;
