// The local-file module: file: addresses and mailbox: addresses that name a
// local path (URL kind 1).
#pragma once

#include <cstdint>
#include <string>

struct ConnectionEntry;

int NET_FileLoad(ConnectionEntry* entry);
int NET_FileProcess(ConnectionEntry* entry);
int NET_FileInterrupt(ConnectionEntry* entry);
void NET_FileCleanup();
void NET_RegisterFileModule();
// Takes the first range of a range text ("first-last", "-suffix",
// "first-", joined by ","): false when it sends nothing from a file of the
// length; the text keeps what followed the ",".
bool NET_NextByteRange(std::string* ranges, int32_t length, int32_t* first, int32_t* last);
