/*
 * Writes an input record and an output record back as a list of kelvo-transcode command-line
 * words, and joins such a list into one line that a POSIX shell reads back as the same words.
 * TArguments collects the words. Each of its helpers skips a value that counts as unset (empty
 * text, a number of 0 or less, a false flag, kNoTime), and the takesValue callback decides whether
 * a name is followed by its value. TaskArguments feeds the input's options, "-i" and its name,
 * then the output's options in a fixed order, and ends with the output name.
 */
#include "TaskArguments.h"

#include <cctype>
#include <cinttypes>
#include <cstdio>

namespace {

class TArguments {
public:
  explicit TArguments(bool (*takesValue)(const std::string&)) : takesValue_(takesValue) {}

  // Each option becomes "-name", followed by the value only when takesValue accepts the name.
  void Add(const std::string& name, const std::string& value) {
    words_.push_back("-" + name);
    // A switch reads as set by its presence alone.
    if (takesValue_(name)) words_.push_back(value);
  }
  void Text(const char* name, const std::string& value) {
    if (!value.empty()) Add(name, value);
  }
  void Positive(const char* name, int64_t value) {
    if (value > 0) Add(name, std::to_string(value));
  }
  void Flag(const char* name, bool on) {
    if (on) Add(name, "1");
  }
  // Nine significant digits are enough for a float to read back as the same value; 0.5 gives
  // "0.5".
  void Seconds(const char* name, float value) {
    if (value <= 0) return;
    char text[32];
    std::snprintf(text, sizeof text, "%.9g", value);
    Add(name, text);
  }
  // Microseconds as seconds, exactly.
  void Time(const char* name, int64_t microseconds) {
    if (microseconds == kNoTime) return;
    char text[48];
    const char* sign = microseconds < 0 ? "-" : "";
    // The magnitude is taken by unsigned negation, so the most negative int64 does not overflow.
    // Example: -1500000 gives "-1.500000".
    const uint64_t magnitude = microseconds < 0 ? 0 - static_cast<uint64_t>(microseconds) : microseconds;
    std::snprintf(text, sizeof text, "%s%" PRIu64 ".%06" PRIu64, sign, magnitude / 1000000, magnitude % 1000000);
    Add(name, text);
  }
  // Adds each name and value read from an option-lines text, in the order read.
  void Lines(const std::string& text) {
    for (const TOptionLine& line : ReadOptionLines(text)) Add(line.Name, line.Value);
  }
  void Word(const std::string& word) { words_.push_back(word); }
  // Callable only on an rvalue, and moves the words out.
  std::vector<std::string> Words() && { return std::move(words_); }

private:
  bool (*takesValue_)(const std::string&);
  std::vector<std::string> words_;
};

std::string TargetText(const TOutputOptions& o) {
  const std::string type = TargetTypeName(o.TargetType);
  if (type.empty()) return {};
  // Norm 1 adds the prefix "pal-" and norm 2 adds "ntsc-"; any other norm keeps the bare type. An
  // empty type name gives no target at all.
  return o.TargetNorm == 1 ? "pal-" + type : o.TargetNorm == 2 ? "ntsc-" + type : type;
}

// True for words that need no quoting: letters, digits and the listed marks. An empty word is not
// plain, so it is written as ''.
bool PlainWord(const std::string& word) {
  if (word.empty()) return false;
  for (const char c : word)
    if (!(std::isalnum(static_cast<unsigned char>(c)) || std::string("_@%+=:,./-").find(c) != std::string::npos))
      return false;
  return true;
}

}  // namespace

std::vector<std::string> TaskArguments(const TInputOptions& input, const TOutputOptions& o,
                                       bool (*takesValue)(const std::string& name)) {
  TArguments a(takesValue);
  if (o.CustomHook) a.Word("--identity-hook");

  // The input's free option lines come first, then its named fields, all before "-i".
  a.Lines(input.ExtOptions);
  a.Text("f", input.ForceFormat);
  a.Time("ss", input.StartTime);
  a.Positive("programid", input.ProgramID);
  a.Word("-i");
  a.Word(input.FileName);

  // The tool takes a target before the output's other options, whatever their order, as the component does.
  a.Text("target", TargetText(o));
  a.Text("acodec", o.AudioCodec);
  a.Text("vcodec", o.VideoCodec);
  a.Text("scodec", o.SubtitleCodec);
  a.Text("apre", o.AudioPreset);
  a.Text("vpre", o.VideoPreset);
  a.Text("spre", o.SubtitlePreset);
  a.Lines(o.ExtOptions);
  a.Text("f", o.ForceFormat);
  a.Positive("packetsize", o.PacketSize);
  a.Positive("muxrate", o.MuxRate);
  a.Seconds("muxdelay", o.MuxDelay);
  a.Seconds("muxpreload", o.MuxPreload);
  a.Flag("an", o.DisableAudio);
  // A volume of 0 is written; only a negative volume leaves it out.
  if (o.AudioVolume >= 0) a.Add("vol", std::to_string(o.AudioVolume));
  a.Positive("ac", o.AudioChannels);
  a.Positive("ar", o.AudioSampleRate);
  a.Positive("ab", o.AudioBitrate);
  a.Positive("abt", o.AudioBitrateTolerance);
  a.Text("alang", o.AudioLanguage);
  // Written only when it differs from a default-constructed record's value.
  if (o.AudioSync != TOutputOptions{}.AudioSync) a.Add("async", std::to_string(o.AudioSync));
  a.Text("atag", o.AudioTag);
  a.Flag("vn", o.DisableVideo);
  a.Text("r", o.FrameRate);
  a.Text("aspect", o.AspectRatio);
  a.Positive("croptop", o.CropTop);
  a.Positive("cropbottom", o.CropBottom);
  a.Positive("cropleft", o.CropLeft);
  a.Positive("cropright", o.CropRight);
  a.Positive("g", o.GOPSize);
  a.Positive("vb", o.VideoBitrate);
  a.Positive("maxrate", o.VideoMaxRate);
  a.Positive("minrate", o.VideoMinRate);
  a.Positive("bt", o.VideoBitrateTolerance);
  a.Positive("bufsize", o.VideoBufSize);
  if (o.VideoSync != TOutputOptions{}.VideoSync) a.Add("vsync", std::to_string(o.VideoSync));
  a.Text("vtag", o.VideoTag);
  a.Text("vlang", o.VideoLanguage);
  a.Flag("sn", o.DisableSubtitle);
  a.Text("slang", o.SubtitleLanguage);
  if (o.InputSync) a.Add("isync", "1");
  a.Flag("copyts", o.CopyTimestamps);
  a.Time("ss", o.StartTime);
  a.Time("t", o.RecordingTime);
  a.Text("s", o.FrameSize);
  a.Text("vf", o.VideoFilters);
  // A name that begins with a dash would read as an option.
  a.Word(!o.FileName.empty() && o.FileName[0] == '-' ? "./" + o.FileName : o.FileName);
  return std::move(a).Words();
}

std::string ShellWords(const std::vector<std::string>& words) {
  std::string line;
  for (const std::string& word : words) {
    if (!line.empty()) line += ' ';
    if (PlainWord(word)) {
      line += word;
      continue;
    }
    line += '\'';
    // Inside single quotes only the quote itself needs care: it closes the quoting, adds an
    // escaped quote and reopens. Example: it's becomes 'it'\''s'.
    for (const char c : word) line += c == '\'' ? std::string("'\\''") : std::string(1, c);
    line += '\'';
  }
  return line;
}
