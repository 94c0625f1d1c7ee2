// The local-file module: file: addresses and mailbox: addresses that name a
// local path (URL kind 1).
#pragma once

struct ConnectionEntry;

int NET_FileLoad(ConnectionEntry* entry);
int NET_FileProcess(ConnectionEntry* entry);
int NET_FileInterrupt(ConnectionEntry* entry);
void NET_FileCleanup();
void NET_RegisterFileModule();
