// Internal to the mail protocols: the connect watch while a connection is
// being made.
#pragma once

struct ConnectionEntry;

// After NET_FinishConnect gave status: off the old socket once connected,
// onto the new one when the attempt moved on to another address. A failure
// is left to the caller.
void MP_FollowConnect(ConnectionEntry* entry, int oldSocket, int status);
