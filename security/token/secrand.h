// The SHA-1 random generator, the process-wide generator and its seeding.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

struct SSha1Context;

struct SecRandomGenerator {
  uint8_t state[20];   // one 160-bit big-endian number
  uint8_t output[20];  // the last block produced
  uint32_t remaining;  // unread bytes at the end of output
  SSha1Context* sha;
  uint8_t noise[20];
};

SecRandomGenerator* SRAND_NewGenerator();
int SRAND_SeedGenerator(SecRandomGenerator* g, const uint8_t* seed, uint32_t len);
int SRAND_GenerateBytes(SecRandomGenerator* g, uint8_t* out, uint32_t count);
int SRAND_ReseedGenerator(SecRandomGenerator* g);
void SRAND_ClearGenerator(SecRandomGenerator* g);
void SRAND_FreeGenerator(SecRandomGenerator* g, int freeIt);
SecRandomGenerator* SRAND_NewChildGenerator();

int SRAND_EnsureGlobal();
int SRAND_AddNoise(const void* data, uint32_t len);
int SRAND_GetBytes(void* out, uint32_t count);
// SRAND_GetBytes under the generator's monitor: padding, blinding, prime
// search and DSA draw through this, since other threads sign too.
int SRAND_GetBytesLocked(void* out, uint32_t count);
int SRAND_AddNoiseLocked(const void* data, uint32_t len);
int SRAND_ReseedGlobal();

uint32_t SRAND_SystemNoise(uint8_t* buf, uint32_t capacity);
FILE* SRAND_OpenCommand(const char* command);
int SRAND_CloseCommand(FILE* stream);
void SRAND_SeedFromFile(const char* path);
// Start-up seeding. Returns without waiting for its command (see
// SRAND_StartProbe); the command's output still enters the generator before
// the sources that follow it.
void SRAND_SeedFromSystem();
// Starts a command whose output is mixed into the process-wide generator
// ahead of any noise added after this call, without waiting for it: the
// output goes in when the command has ended and noise is next added, or
// when the generator is next used otherwise (bytes, reseeding, a direct
// seed, another command), which then waits for the command's end. 0, or -1
// when the command could not be started.
int SRAND_StartProbe(const char* command);
// Starts the command early, for a later SRAND_StartProbe of the same
// command to take: its output waits in a pipe and enters the generator only
// there, in the probe's place. Nothing of the generator is touched here.
// One at a time; 0, or -1 when it could not be started or another waits.
int SRAND_PrestartProbe(const char* command);
// The same for SRAND_SeedFromSystem's command.
int SRAND_PrestartSystemProbe();

// Test access: the process-wide generator (null before first use) and the
// bytes read from seed files so far.
SecRandomGenerator* SRAND_Global();
uint64_t SRAND_SeedFileTotal();
// True while a started command's output has not entered the generator yet.
bool SRAND_ProbePending();
