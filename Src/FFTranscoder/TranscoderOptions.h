#pragma once
// The records a caller fills to describe one input or one output of a conversion task, and the reading of
// their free-form option lines.
#include <cstdint>
#include <limits>
#include <string>
#include <utility>
#include <vector>

// The media libraries' "no time" value: a start or recording time that is not set.
inline constexpr int64_t kNoTime = std::numeric_limits<int64_t>::min();

// Time stamp and tags of an output.
struct TStreamInfo {
  double Timestamp = -1.0;  // days since 30 December 1899, local time; -1 not set, 0 the time of SetOutputFile
  int Year = -1;            // -1 not set
  int Track = -1;           // -1 not set
  std::string Title, Author, Copyright, Comment, Album, Genre;  // empty = not set
};

struct TInputOptions {
  std::string FileName;       // empty: AddTask stores its argument here
  std::string ForceFormat;    // "f"
  int64_t StartTime = kNoTime;  // "ss", microseconds
  int ProgramID = -1;         // "programid"; 0 or negative means not set
  std::string ExtOptions;     // name=value lines
  int32_t Reserved1 = 0, Reserved2 = 0;
};

// Fields marked "if > 0" leave the engine's default when 0 or negative.
struct TOutputOptions {
  std::string FileName;       // empty: SetOutputFile stores its argument here
  std::string Unused;
  std::string ForceFormat;    // "f"
  int PacketSize = -1;        // "packetsize", if > 0
  int MuxRate = -1;           // "muxrate", if > 0
  float MuxDelay = -1.0f;     // "muxdelay", seconds, if > 0
  float MuxPreload = -1.0f;   // "muxpreload", seconds, if > 0
  std::string AudioCodec;     // the default "acodec"
  std::string AudioPreset;    // "apre"
  bool DisableAudio = false;  // "an"
  int AudioVolume = -1;       // "vol", if >= 0; 256 keeps the volume
  int AudioChannels = -1;     // "ac", if > 0
  int AudioSampleRate = -1;   // "ar", if > 0
  int AudioBitrate = -1;      // "ab", bit/s, if > 0
  int AudioBitrateTolerance = -1;  // "abt", if > 0
  std::string AudioLanguage;  // "alang"
  int AudioSync = 0;          // "async", always applied
  std::string AudioTag;       // "atag"
  std::string VideoCodec;     // the default "vcodec"
  std::string VideoPreset;    // "vpre"
  bool DisableVideo = false;  // "vn"
  std::string FrameRate;      // "r"
  std::string FrameSize;      // the default "s"
  std::string AspectRatio;    // "aspect"
  int CropTop = -1, CropBottom = -1, CropLeft = -1, CropRight = -1;  // each if > 0
  int GOPSize = -1;           // "g", if > 0
  int VideoBitrate = -1;      // "vb", bit/s, if > 0
  int VideoMaxRate = -1;      // "maxrate", if > 0
  int VideoMinRate = -1;      // "minrate", if > 0
  int VideoBitrateTolerance = -1;  // "bt", if > 0
  int VideoBufSize = -1;      // "bufsize", if > 0
  int VideoSync = -1;         // "vsync", always applied
  std::string VideoTag;       // "vtag"
  std::string VideoFilters;   // the default "vf"
  std::string VideoLanguage;  // "vlang"
  std::string SubtitleCodec;  // the default "scodec"
  std::string SubtitlePreset; // "spre"
  bool DisableSubtitle = false;  // "sn"
  std::string SubtitleLanguage;  // "slang"
  bool InputSync = false;     // "isync", always applied
  bool CopyTimestamps = false;  // "copyts"
  int64_t StartTime = kNoTime;      // "ss", microseconds
  int64_t RecordingTime = kNoTime;  // "t", microseconds; also the task's total duration
  TStreamInfo Metadata;
  int TargetType = 0;         // 0 none, 1 "vcd", 2 "svcd", 3 "dvd"
  int TargetNorm = 0;         // 0 "auto", 1 "pal", 2 "ntsc"; others act as "auto"
  int FallbackNorm = 1;       // 1 "pal", anything else "ntsc"
  bool CustomHook = false;    // pass every decoded picture of the task through OnCustomHook
  bool Join = false;          // join the task's inputs into this output (with more than one input)
  std::string ExtOptions;     // name=value lines
  int32_t Reserved1 = 0, Reserved2 = 0;
};

// One name=value line: the name in lower case, the value as written.
struct TOptionLine {
  std::string Name;
  std::string Value;
};

// Trimmed, every line break and literal "<CRLF>" taken as a line feed, each line split at its first "=".
// Empty lines are left out.
std::vector<TOptionLine> ReadOptionLines(const std::string& text);

// The target option's norm: "auto", "pal" or "ntsc" from TargetNorm, and the fallback "pal" or "ntsc".
std::string TargetNormName(int targetNorm);
std::string FallbackNormName(int fallbackNorm);
// "vcd", "svcd", "dvd", or empty for none.
std::string TargetTypeName(int targetType);

// A local date-time in days since 30 December 1899 as seconds since 1 January 1970 UTC; 0 means now.
int64_t DateTimeToUnixSeconds(double dateTime);
