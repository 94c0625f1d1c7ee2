// Start-up opens the certificate database, whose in-memory side (a Berkeley
// DB hash in memory and the records it points to) stays for the run by
// design. LeakSanitizer is told about exactly those caches.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libdb-5.3.so\n"
         "leak:SCERTDB_GetSubjectList\n"
         "leak:SCERTDB_StoreCert\n"
         "leak:SCRL_Cache\n";
}
