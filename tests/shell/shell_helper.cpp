// A program for the association and ce-open tests. "--register" runs
// RegisterZipAssociation as the program does at start-up, with this
// executable's own path; anything else shows how it was started: its
// arguments, CE_HOME and the first line of its input, then ends with 7.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "shell/association.h"

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "--register") == 0) {
    RegisterZipAssociation();
    return 0;
  }
  std::printf("argc %d\n", argc);
  for (int i = 1; i < argc; ++i) std::printf("arg %s\n", argv[i]);
  const char* home = std::getenv("CE_HOME");
  std::printf("home %s\n", home ? home : "(none)");
  char line[256];
  if (std::fgets(line, sizeof line, stdin)) std::printf("input %s", line);
  return 7;
}
