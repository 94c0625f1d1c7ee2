// Image library: the calls the network library makes into it.
#pragma once

struct URLRecord;

// True when the record's owner data is an unfinished image request that is
// wanted now.
bool IMG_RequestWantsData(URLRecord* record);

#include "net/netstream.h"

// The image converters the network library registers: documents shown as
// images, and the internal image loads of layout (closure: 1 GIF, 2 XBM,
// 3 JPEG, 5 PNG, 0 any).
NetStream* IMG_ImageConverter(OutputFormat format, void* closure, URLRecord* record, ViewContext* context);
NetStream* IMG_InternalImageConverter(OutputFormat format, void* closure, URLRecord* record, ViewContext* context);
