#pragma once
// What engine tests that use the media libraries share: the libraries loaded, and the engine's log captured.
#include "FFmpegLogger/FFLogger.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

struct TLoggedLine {
  const void* Sender;
  TLogLevel Level;
  std::string Text;
};

class EngineTest : public ::testing::Test {
protected:
  void SetUp() override;
  void TearDown() override;
  // The first line logged with exactly this text at this level, or null.
  const TLoggedLine* Logged(TLogLevel level, const std::string& text) const;

  std::vector<TLoggedLine> logged;  // filled on the main thread only
};
