// The host-lookup helper process and the program's side of its line
// protocol. The program forks the helper once, before the runtime makes any
// thread; the child re-executes this program as "(dns helper)" and becomes
// the helper loop on its standard input and output. The helper forks one
// short-lived lookup process per request, so lookups run in parallel and a
// kill really ends one. The program side runs on the main thread only.
#pragma once

#include <cstdint>

// Called once with the outcome of a lookup: status 1 with the four address
// bytes (network order), 0 when the helper could not cancel, -103 "killed",
// -502 not found, -503 not started, -602 unreadable, other negatives the
// reply's code; data is then the reply's trimmed text.
using DnsReplyCallback = int (*)(uint32_t id, void* closure, int status, const void* data);

// The reply pipe's descriptor, or -1 (called before, or a pipe or fork
// failed). Started as "(dns helper)" the calling process runs the helper and
// exits.
int DNS_StartHelper(int argc, char** argv);
// 0 accepted (the id is stored; the callback runs later), -1 refused
// unsent, else the callback's result for the helper's refusal.
int DNS_Lookup(const char* name, DnsReplyCallback callback, void* closure, uint32_t* id);
int DNS_Kill(uint32_t id);
// Handles every reply readable without blocking; negative when the helper
// has gone (stop watching the pipe).
int DNS_PollReplies(int fd);
int DNS_PendingRequests();

// Helper side, inside the helper process only.
struct DnsLookup;
int DNS_HelperMain(int argc, char** argv, int requestFd, int replyFd);
int DNS_PendingLookups();
