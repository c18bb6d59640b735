#pragma once
// The probe's text report on an open container, and the pieces it is written with.
#include "FFmpegLoader/Lav.h"

#include <cstdint>
#include <string>
#include <vector>

// "1024 Byte", "1.00 KB", "1.00 MB", "1.00 GB": the largest unit the size exceeds.
std::string FileSizeText(int64_t bytes);
// Microseconds as "hh:mm:ss.mmm".
std::string DurationText(int64_t microseconds);
// ", 25 tbr", ", 29.97 tbr", ", 90k tbn": a rate with as many digits as it needs.
std::string RateText(double value, const char* label);
// A tag key as it is shown: tag-frame names ("TIT2", "TPE1" …) become their common names.
std::string TagDisplayName(const std::string& key);

// The creation time stored in a tag list ("creation_time"), in seconds since 1970; 0 when there is none.
int64_t CreationTimestamp(const AVDictionary* tags);

// The report's lines: file, format, size, duration, start, bit rate, time stamp, tags, programs with their
// streams, then the streams of no program. displayName is the file name shown; fileSize in bytes.
std::vector<std::string> ReportLines(const AVFormatContext* context, const std::string& displayName,
                                     int64_t fileSize);
