#pragma once
// An input and an output record written back as kelvo-transcode's own command line, so that a conversion
// prepared from records (a profile's) can be shown and run again by hand.
#include "FFTranscoder/TranscoderOptions.h"

#include <string>
#include <vector>

// The arguments that give the same task: "--identity-hook" when the output passes through the hook, the
// input's options, "-i" and its name, the output's options in the order the component applies them, and the
// output's name. The output's tags and time stamp are left out.
std::vector<std::string> TaskArguments(const TInputOptions& input, const TOutputOptions& output,
                                       bool (*takesValue)(const std::string& name));

// The words joined by spaces, each quoted for a POSIX shell when it needs it.
std::string ShellWords(const std::vector<std::string>& words);
