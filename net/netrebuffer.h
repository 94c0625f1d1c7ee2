// The re-buffering stream the network library puts in front of the mail and
// MIME streams of a load.
#pragma once

struct NetStream;
struct URLRecord;
struct ViewContext;

// Collects what a load delivers into blocks of 10,240 bytes before the next
// stream sees them; null when there is no memory.
NetStream* MSG_MakeReBufferingStream(NetStream* next, URLRecord* record, ViewContext* context);
