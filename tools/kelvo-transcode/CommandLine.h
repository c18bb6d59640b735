#pragma once
// The command line of kelvo-transcode: the tool's own switches, and groups of inputs and outputs, each
// file with the option-table options written before it.
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

struct TFileArgument {
  std::string Name;
  std::vector<std::pair<std::string, std::string>> Options;  // in command-line order
  // The options as the transcoding component's option lines.
  std::string OptionLines() const;
};

// One conversion task: its inputs, then the outputs made from them.
struct TTaskGroup {
  std::vector<TFileArgument> Inputs;
  std::vector<TFileArgument> Outputs;
};

struct TCommandLine {
  bool Overwrite = false;     // -y
  int Concurrency = 1;        // --concurrency N
  bool IdentityHook = false;  // --identity-hook
  bool Help = false;
  std::string PrintPreset;    // --print-preset NAME
  std::vector<TTaskGroup> Groups;
};

class ECommandLine : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// takesValue says whether an option of the table is followed by a value. Raises ECommandLine.
TCommandLine ParseCommandLine(const std::vector<std::string>& arguments,
                              bool (*takesValue)(const std::string& name));

extern const char* const kUsage;

// A decimal number from lowest to highest; otherwise ECommandLine with the complaint and the text.
int ReadWholeNumber(const std::string& text, int lowest, int highest, const std::string& complaint);

// Whether the words ask for a profile's conversion or the profile list (--profile, --list-profiles) rather
// than options of the option table.
bool IsProfileCommandLine(const std::vector<std::string>& arguments);
