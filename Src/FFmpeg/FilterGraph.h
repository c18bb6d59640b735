#pragma once
// Small steps shared by the video and audio paths for building a filter graph. Each failure raises
// FFmpegException with "Error opening filters: " and the libraries' reason.
#include "FFmpegLoader/Lav.h"

#include <string>

// Creates filter `name` (a libavfilter filter) in graph with its option text. Never null.
AVFilterContext* AddFilter(AVFilterGraph* graph, const char* name, const std::string& args);
void LinkFilters(AVFilterContext* from, AVFilterContext* to);
// Puts a user's filter chain between from (its input "in") and to (its output "out"); an empty chain links
// the two directly.
void InsertChain(AVFilterGraph* graph, AVFilterContext* from, AVFilterContext* to, const std::string& chain);
void ConfigureGraph(AVFilterGraph* graph);

// The path's exception for a failed graph step; without an error code the message has no reason.
[[noreturn]] void ThrowFilterError(int errorCode);
