#pragma once
#include "FFmpegLoader/LibraryKeys.h"

#include <vector>

// One bindable entry point: its exported name and how to store (or clear, with nullptr) its lav:: pointer.
struct TLavEntry {
  const char* Name;
  void (*Store)(void* symbol);
  bool IsVariable = false;  // exported data rather than a function: changes the failure message only
};

// The entries of one library, in binding order.
const std::vector<TLavEntry>& LavEntriesOf(TLibraryKey key);
