// An outside start-up module for the start-up tests: TQ_Init leaves the
// file named by TQ_MARK and answers the number in TQ_ANSWER (1 without).
#include <cstdio>
#include <cstdlib>

extern "C" int TQ_Init() {
  if (const char* mark = getenv("TQ_MARK"))
    if (FILE* f = fopen(mark, "w")) fclose(f);
  const char* answer = getenv("TQ_ANSWER");
  return answer ? atoi(answer) : 1;
}
