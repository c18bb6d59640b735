#include "FuzzEntries.h"
#include "FuzzSupport.h"

#include "FFmpeg/CustomFFmpeg.h"
#include "FFTranscoder/TranscoderOptions.h"
#include "kelvo-transcode/CommandLine.h"
#include "kelvo-transcode/ProfileCommandLine.h"

#include <cctype>

namespace {

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// Names no option has (a line break, "=") are refused as unknown before a task sees them.
bool PlainName(const std::string& name) {
  return name.find_first_of("=\r\n") == std::string::npos && name.find("<CRLF>") == std::string::npos;
}

std::string Trimmed(const std::string& text) {
  const size_t first = text.find_first_not_of(" \t\v\f");
  return first == std::string::npos ? "" : text.substr(first, text.find_last_not_of(" \t\v\f") - first + 1);
}

// The transcoding component reads each file's options back from its option lines: none may be lost, split
// or merged on the way (it folds names to lower case and trims the text as a whole).
void CheckOptionLines(const TFileArgument& file) {
  std::vector<std::pair<std::string, std::string>> plain;
  for (const auto& [name, value] : file.Options)
    if (PlainName(name)) plain.emplace_back(name, value);
  const std::vector<TOptionLine> read = ReadOptionLines(TFileArgument{file.Name, plain}.OptionLines());
  std::vector<std::pair<std::string, std::string>> expected, got;
  for (const auto& [name, value] : plain)
    if (!Trimmed(name + "=" + value).empty()) expected.emplace_back(Lower(Trimmed(name)), Trimmed(value));
  for (const TOptionLine& line : read) got.emplace_back(Trimmed(line.Name), Trimmed(line.Value));
  if (got != expected) FuzzFailure("options change on their way through the option lines");
}

void CheckParsed(const TCommandLine& line) {
  if (line.Concurrency < 1) FuzzFailure("a concurrency below one");
  for (const TTaskGroup& group : line.Groups) {
    if (group.Inputs.empty() || group.Outputs.empty()) FuzzFailure("a task without input or output");
    for (const auto* files : {&group.Inputs, &group.Outputs})
      for (const TFileArgument& file : *files) CheckOptionLines(file);
  }
}

}  // namespace

int FuzzCommandLine(const uint8_t* data, size_t size) {
  const std::vector<std::string> arguments = NulSeparatedWords(data, size);
  try {
    if (IsProfileCommandLine(arguments)) {
      const TProfileCommandLine line = ParseProfileCommandLine(arguments);
      if (!line.Help && !line.ListProfiles && (line.FormatCode < 0 || line.Files.empty()))
        FuzzFailure("a profile command line without profile or file");
    } else {
      CheckParsed(ParseCommandLine(arguments, TCustomFFmpeg::OptionTakesValue));
    }
  } catch (const ECommandLine&) {
  }
  return 0;
}
