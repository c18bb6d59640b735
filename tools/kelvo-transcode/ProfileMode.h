#pragma once
// kelvo-transcode --profile / --list-profiles: conversions with the converter's profiles.
#include <string>
#include <vector>

// The tool's exit status.
int RunProfileCommandLine(const std::vector<std::string>& arguments);
