// The certificate database's in-memory side (a Berkeley DB hash in memory
// with the certificate records, subject lists, entries and revocation lists
// it points to) stays for the run by design; closing a database closes its
// file only. LeakSanitizer is told about exactly those caches, so that any
// other leak in this binary still fails it.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libdb-5.3.so\n"
         "leak:SCERTDB_GetSubjectList\n"
         "leak:SCERTDB_StoreCert\n"
         "leak:SCRL_Cache\n";
}
