// One libFuzzer program per entry function, chosen when it is built.
#include "FuzzEntries.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) { return KELVO_FUZZ_ENTRY(data, size); }
