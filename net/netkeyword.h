// Location keywords: a search at the keyword service for a typed word, and
// host guessing ("www." and ".com") when a short host cannot be reached.
#pragma once

#include <cstdint>

struct ConnectionEntry;
struct URLRecord;

// A new search address "<service><kind>/<encoded text>", or null when
// "network.search.url" is unset.
char* NET_MakeSearchURL(const char* kind, const char* text, int charset);
// 0 when the entry's address became a search address, else -1 ("dnshelp"
// never changes it).
int NET_SearchKeyword(ConnectionEntry* entry, const char* kind);
// 0 when the address was rewritten (the connect is to be tried again), -1
// otherwise. *guessedHost holds the host as typed once a guess was made (the
// caller frees it); a second call then stores the error naming it.
int NET_GuessHostAndRetry(ConnectionEntry* entry, char** guessedHost);
// The record's Content-keywords header values, "; "-joined, with "," up to
// the next ";" left out; always terminated.
void NET_ContentKeywords(const URLRecord* record, char* buffer, int32_t size);
