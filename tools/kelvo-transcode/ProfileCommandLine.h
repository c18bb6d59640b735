#pragma once
// The command line of kelvo-transcode's profile conversions.
#include <string>
#include <vector>

struct TProfileCommandLine {
  int FormatCode = -1;
  bool Divx = false;          // --edition divx
  std::string SettingsFile;   // --settings FILE; empty: the program's own
  std::string OutputFolder;   // --output-dir DIR; empty: the stored output folder
  bool DryRun = false;
  bool ListProfiles = false;
  bool Hook = true;           // --no-hook turns it off
  bool Help = false;
  std::vector<std::string> Files;
};

// Raises ECommandLine.
TProfileCommandLine ParseProfileCommandLine(const std::vector<std::string>& arguments);

extern const char* const kProfileUsage;
