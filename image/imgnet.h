// Image library: the calls the network library makes into it.
#pragma once

struct URLRecord;

// True when the record's owner data is an unfinished image request that is
// wanted now.
bool IMG_RequestWantsData(URLRecord* record);
