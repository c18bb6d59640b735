/*
 * Turns the words of the command line into the tool's switches and a list of task groups.
 * Option-table options collect in a pending list until the next file name: -i gives them to an
 * input, and a bare word gives them to an output. An -i after outputs starts a new group. Problems
 * are thrown as ECommandLine for the caller to print with kUsage.
 */
#include "CommandLine.h"

#include <cstdlib>

const char* const kUsage =
    "usage: kelvo-transcode [-y] [--concurrency N] [--identity-hook]\n"
    "                       [input options] -i INPUT ... [output options] OUTPUT ...  [-i INPUT ... OUTPUT ...]\n"
    "       kelvo-transcode --print-preset NAME\n"
    "\n"
    "Each run of inputs followed by outputs is one conversion task; options apply to the file named after\n"
    "them, with the transcoder's option names (-s 320x240 -vcodec mpeg4 -ab 128000 ...).\n"
    "  -y                  overwrite outputs that exist already\n"
    "  --                  the words after it are output names, even those that begin with '-'\n"
    "  --concurrency N     run N tasks at once (default 1)\n"
    "  --identity-hook     pass every picture through a frame hook that keeps it (for measurements)\n"
    "  --print-preset NAME print a built-in encoder preset's option lines\n"
    "  -target [pal-|ntsc-]vcd|svcd|dvd  applies before the output's other options, whatever their order;\n"
    "                      without a norm, the frame rate's or the source's, else PAL\n"
    "\n"
    "       kelvo-transcode --profile CODE ... FILE...   converts with a converter profile (--profile --help)\n";

// One "name=value\n" line per option, in command-line order. Example:
// {{"s","320x240"},{"vcodec","mpeg4"}} gives "s=320x240\nvcodec=mpeg4\n".
std::string TFileArgument::OptionLines() const {
  std::string lines;
  for (const auto& [name, value] : Options) lines += name + "=" + value + "\n";
  return lines;
}

bool IsProfileCommandLine(const std::vector<std::string>& arguments) {
  for (const std::string& word : arguments) {
    // Words after "--" are file names, so an output named --profile does not switch to profile
    // mode.
    if (word == "--") break;
    if (word == "--profile" || word == "--list-profiles") return true;
  }
  return false;
}

namespace {

bool HoldsLineBreak(const std::string& text) {
  // The literal text <CRLF> counts as a line break too. A value holding either would add a line of
  // its own to the newline-separated option lines.
  return text.find_first_of("\r\n") != std::string::npos || text.find("<CRLF>") != std::string::npos;
}

}  // namespace

int ReadWholeNumber(const std::string& text, int lowest, int highest, const std::string& complaint) {
  char* end = nullptr;
  const long value = std::strtol(text.c_str(), &end, 10);
  // end must reach the terminating NUL, so "12x" is refused. Empty text is checked on its own
  // because strtol then stops on the NUL at once. Example: "0" with 1 to 64 gives "--concurrency
  // needs a number from 1 to 64, not '0'".
  if (text.empty() || *end || value < lowest || value > highest) throw ECommandLine(complaint + ", not '" + text + "'");
  return static_cast<int>(value);
}

TCommandLine ParseCommandLine(const std::vector<std::string>& arguments,
                              bool (*takesValue)(const std::string& name)) {
  TCommandLine line;
  std::vector<std::pair<std::string, std::string>> pending;
  // Moves i onto the option's value and returns it, or throws when the option is the last word.
  auto next = [&](size_t& i, const std::string& option) -> const std::string& {
    if (i + 1 >= arguments.size()) throw ECommandLine("missing argument for option '" + option + "'");
    return arguments[++i];
  };

  bool namesOnly = false;  // after "--" every word is a file name, even one that begins with a dash
  for (size_t i = 0; i < arguments.size(); ++i) {
    const std::string& word = arguments[i];
    // An empty word or a lone "-" is a file name, as is every word after "--".
    if (namesOnly || word.empty() || word[0] != '-' || word == "-") {
      if (line.Groups.empty()) throw ECommandLine("output '" + word + "' has no input: name one with -i before it");
      // pending is moved into the output and then cleared, so the next file starts with no
      // options.
      line.Groups.back().Outputs.push_back({word, std::move(pending)});
      pending.clear();
    } else if (word == "--") {
      namesOnly = true;
    } else if (word == "-y") {
      line.Overwrite = true;
    } else if (word == "--concurrency") {
      line.Concurrency = ReadWholeNumber(next(i, word), 1, 64, "--concurrency needs a number from 1 to 64");
    } else if (word == "--identity-hook") {
      line.IdentityHook = true;
    } else if (word == "--print-preset") {
      line.PrintPreset = next(i, word);
    } else if (word == "-h" || word == "--help") {
      line.Help = true;
    } else if (word == "-i") {
      const std::string& name = next(i, word);
      // An input after outputs begins the next task.
      if (line.Groups.empty() || !line.Groups.back().Outputs.empty()) line.Groups.emplace_back();
      line.Groups.back().Inputs.push_back({name, std::move(pending)});
      pending.clear();
    } else if (word.size() > 1 && word[0] == '-' && word.substr(0, 2) != "--") {
      const std::string name = word.substr(1);
      const std::string value = takesValue(name) ? next(i, word) : "1";
      if (HoldsLineBreak(value)) throw ECommandLine("the value of option '" + word + "' holds a line break");
      pending.emplace_back(name, value);
    } else {
      throw ECommandLine("unknown option '" + word + "'");
    }
  }
  // Options left pending after the last file belong to no file, so the line is refused. This is
  // the -an case in the tests.
  if (!pending.empty()) throw ECommandLine("option '-" + pending.front().first + "' is not followed by a file");
  if (!line.Groups.empty() && line.Groups.back().Outputs.empty())
    throw ECommandLine("input '" + line.Groups.back().Inputs.back().Name + "' has no output after it");
  return line;
}
