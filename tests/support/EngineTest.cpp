/*
 * Prepares each engine test: sets up the main thread, loads the transcoder libraries and appends
 * each line the logger hands to its callback to logged. TearDown detaches that callback, whose
 * lambda captures this, before the fixture goes.
 */
#include "support/EngineTest.h"

#include "FFmpegLoader/FFmpegLoader.h"
#include "Platform/MainThread.h"

void EngineTest::SetUp() {
  InitMainThread();
  ASSERT_TRUE(FFLoader().Load(kTranscoderLibraries)) << FFLoader().LastError();
  FFLogger().SetOnLog([this](const void* sender, uint32_t, TLogLevel level, const std::string& text) {
    logged.push_back({sender, level, text});
  });
  // Debug output of the libraries would only bury the engine's lines.
  FFLogger().SetLogLevel(llVerbose);
}

void EngineTest::TearDown() {
  FFLogger().SetOnLog(nullptr);
  FFLogger().SetLogLevel(llInfo);
}

const TLoggedLine* EngineTest::Logged(TLogLevel level, const std::string& text) const {
  for (const TLoggedLine& line : logged)
    if (line.Level == level && line.Text == text) return &line;
  return nullptr;
}
