#pragma once
#include <cstdint>
#include <optional>

struct TlvFilesRecord;

// Stores the marks (microseconds) as the job's trim. A length within a millisecond of nothing or of the
// whole file is stored as 0, "up to the end". Marks out of order or past the end count as the whole file.
// Returns the trimmed length in whole seconds, truncated, for the job list; nothing when the file has no
// length, in which case the trim is cleared.
std::optional<int64_t> StoreTrim(int64_t markIn, int64_t markOut, int64_t sourceDuration, TlvFilesRecord& job);

// A time as a share of a bar's maximum, 64-bit: maximum × time div duration (0 without a duration).
int BarPosition(int maximum, int64_t time, int64_t duration);
