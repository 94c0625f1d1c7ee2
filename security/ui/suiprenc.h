// Pre-encrypted documents: the stream that decrypts them reads the rest of
// its data from the socket it is given.
#pragma once

// Gives the converter data of a "preencrypted stream" the socket its data
// comes from.
void SUI_AttachPreencryptedSocket(void* converterData, int socket);
