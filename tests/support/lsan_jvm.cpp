// The virtual machine runs in this process. Its threads' dynamic TLS is not
// laid out as LeakSanitizer reads it (the scan faults), and without the TLS
// the machine's own run-long tables, kept only there, read as leaked: both
// belong to the machine's libraries, not to this tree.
extern "C" const char* __lsan_default_options() { return "use_tls=0"; }
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libjvm.so\n"
         "leak:libjava.so\n"
         // The machine's class archives are read through zlib, and the C
         // library's loader grows its scope table for the libraries it opens.
         "leak:inflateInit2_\n"
         "leak:add_to_global_resize\n"
         // Kept in the TLS of threads still running, which is not read here.
         "leak:__cxa_thread_atexit_impl\n"
         // The C library keeps the text of the last failed dlopen per thread
         // until the thread ends (plug-in libraries that will not load).
         "leak:_dlerror_run\n"
         // Without the TLS the leak checker also stops holding the loader's
         // own blocks, so a library's list of its dependencies (kept until it
         // is closed; Xlib opens its cursor library once) reads as leaked.
         "leak:_dl_map_object_deps\n";
}
