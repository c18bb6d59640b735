// A build without the application has no profiles to convert with.
#include "ProfileMode.h"

#include <cstdio>

int RunProfileCommandLine(const std::vector<std::string>&) {
  std::fprintf(stderr, "kelvo-transcode: this build has no profiles (configure with -DKELVO_BUILD_APP=ON)\n");
  return 2;
}
