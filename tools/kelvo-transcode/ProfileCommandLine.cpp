/*
 * Turns the tool's argument words into a TProfileCommandLine in two passes. The first pass scans
 * for -h or --help up to any "--", so help wins even where such a word would otherwise be read as
 * an option's value. The second pass reads options and file names in order. Errors are raised as
 * ECommandLine with a message meant for the user. Help and --list-profiles need neither a profile
 * nor files, while a conversion needs both.
 */
#include "ProfileCommandLine.h"

#include "CommandLine.h"

// Printed on stderr after every command-line error, and on its own on stdout for --help.
const char* const kProfileUsage =
    "usage: kelvo-transcode --profile CODE [--edition video|divx] [--settings FILE] [--output-dir DIR]\n"
    "                       [--dry-run] [--no-hook] [--] FILE...\n"
    "       kelvo-transcode --list-profiles [--edition video|divx]\n"
    "\n"
    "Converts each FILE as the converter's batch does with the profile of format CODE: the edition's format\n"
    "file, the choices stored for the profile, and the output FILE_(new).EXT (or the first free _(new_N)) in\n"
    "the output folder. Files are converted one after another; one that cannot be read is named and skipped.\n"
    "  --edition E       video (default) or divx: the catalogue, format file and settings file of that edition\n"
    "  --settings FILE   take the choices and the output folder from FILE instead of the program's own settings\n"
    "                    file; a profile without stored choices takes its default items, as the option panel\n"
    "                    stores them. No settings file is ever written.\n"
    "  --output-dir DIR  write into DIR (created when missing) instead of the stored output folder\n"
    "  --dry-run         convert nothing: print for each file, on one line, the arguments with which\n"
    "                    'kelvo-transcode ARGUMENTS' makes the same conversion\n"
    "  --no-hook         the batch passes every picture through the frame hook (as a 24-bit RGB picture and\n"
    "                    back) and hands a live picture to its window; so does this tool unless told not to.\n"
    "                    Without the hook the pictures skip that round trip: faster, and slightly different.\n"
    "  --list-profiles   print code, caption and file extension of every profile of the edition\n"
    "A question the batch would ask takes its default answer: an unusable frame size becomes 320x240.\n"
    "Exit status 0 when every file converted, 1 when one could not be read or converted, 2 for a command line\n"
    "it cannot use, 130 when SIGINT or SIGTERM stopped it.\n";

TProfileCommandLine ParseProfileCommandLine(const std::vector<std::string>& arguments) {
  TProfileCommandLine line;
  for (const std::string& word : arguments) {
    // Words after "--" are file names, so a file named -h or --help there does not ask for help.
    if (word == "--") break;
    // "--profile --help" asks for this text, not for a profile named "--help".
    if (word == "-h" || word == "--help") {
      line.Help = true;
      return line;
    }
  }
  // Kept apart from FormatCode so that a missing --profile can be told from a given one.
  bool profileGiven = false;
  // Hands back the word after the option at i and moves i onto it, so the loop does not read that
  // value again as an option or a file. Example: "--profile" as the last word makes i + 1 equal
  // the size, and it throws naming the option.
  auto next = [&](size_t& i, const std::string& option) -> const std::string& {
    if (i + 1 >= arguments.size()) throw ECommandLine("missing argument for option '" + option + "'");
    return arguments[++i];
  };
  bool optionsEnded = false;
  for (size_t i = 0; i < arguments.size(); ++i) {
    const std::string& word = arguments[i];
    // An empty word, a word not starting with a dash, a lone "-", and every word after "--" are
    // files. Example: "-" goes into Files rather than being an unknown option.
    if (optionsEnded || word.empty() || word[0] != '-' || word == "-") {
      line.Files.push_back(word);
    } else if (word == "--") {
      optionsEnded = true;
    } else if (word == "--profile") {
      // Passes the range 0 to 99999 and the message to give when the word is not such a number.
      line.FormatCode = ReadWholeNumber(next(i, word), 0, 99999,
                                        "--profile needs a format code (a number; --list-profiles shows them)");
      profileGiven = true;
    } else if (word == "--edition") {
      const std::string& edition = next(i, word);
      if (edition != "video" && edition != "divx")
        throw ECommandLine("--edition is video or divx, not '" + edition + "'");
      // A repeated option keeps its last value, since each occurrence overwrites the field.
      line.Divx = edition == "divx";
    } else if (word == "--settings") {
      line.SettingsFile = next(i, word);
    } else if (word == "--output-dir") {
      line.OutputFolder = next(i, word);
    } else if (word == "--dry-run") {
      line.DryRun = true;
    } else if (word == "--no-hook") {
      line.Hook = false;
    } else if (word == "--list-profiles") {
      line.ListProfiles = true;
    } else {
      // Any other dashed word is refused, including single-dash words other than -h.
      throw ECommandLine("unknown option '" + word + "'");
    }
  }
  // Listing and help return before the profile and file checks, so files given with them are not
  // required.
  if (line.Help || line.ListProfiles) return line;
  if (!profileGiven) throw ECommandLine("--profile CODE is missing");
  if (line.Files.empty()) throw ECommandLine("no file to convert");
  return line;
}
