// Program entry. For now the program answers only the version options; the
// full start-up order arrives with the shell's command line and main loop.
#include <cstdio>
#include <cstring>

#include "shell/version.h"

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "-v") == 0 || std::strcmp(argv[i], "-version") == 0) {
      std::printf("%s\n", fe_VersionBanner());
      return 0;
    }
  }
  std::fprintf(stderr, "%s: no windows yet; try -version\n", argc > 0 ? argv[0] : "corvanis");
  return 1;
}
