#include "FFmpeg/CustomFFmpeg.h"
#include "support/EngineTest.h"

TEST(Placeholder, Builds) {}
