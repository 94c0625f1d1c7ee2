// The virtual machine runs in this process. Its threads' dynamic TLS is not
// laid out as LeakSanitizer reads it (the scan faults), and without the TLS
// the machine's own run-long tables, kept only there, read as leaked: both
// belong to the machine's libraries, not to this tree.
extern "C" const char* __lsan_default_options() { return "use_tls=0"; }
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libjvm.so\n"
         "leak:libjava.so\n";
}
