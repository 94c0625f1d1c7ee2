// Security-status blocks: what a finished secure handshake leaves in a URL
// record (certificate, cipher and key size), kept with history entries and
// cache records. A block begins with its total length as a 16-bit word in
// host order; its copy follows that word, never a record type.
#pragma once

#include <cstdint>

// A copy of the block (free()), or null for none, for a block shorter than
// its own length word, and when memory is short.
uint8_t* SUI_CopyStatusBlob(const uint8_t* block);
// The block's length by its leading word; 0 for none.
uint16_t SUI_StatusBlobLength(const uint8_t* block);
