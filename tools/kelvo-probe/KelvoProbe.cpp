// kelvo-probe FILE...: the probe's report and stream records of each file.
// Exit status 0 when every file was read, 1 when one could not be, 2 when the media libraries are missing.
// What comes from the files (tags, names) is printed with its control characters escaped.
#include "PrintableText.h"

#include "FFmpegLoader/LavError.h"
#include "FFmpegLoader/FFmpegLoader.h"
#include "Platform/MainThread.h"
#include "Platform/Paths.h"
#include "Probe/AVProbe.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>

namespace {

// Prints the file-level numbers on one line, then each non-empty tag on its own indented line,
// escaped by PrintableText.
void PrintFileRecord(TAVProbe& probe) {
  const TFileStreamInfo info = probe.GetFileStreamInfo();
  std::printf("File: StartTime=%" PRId64 " Duration=%" PRId64 " BitRate=%d Timestamp=%" PRId64
              " Year=%d Track=%d\n",
              info.StartTime, info.Duration, info.BitRate, info.Timestamp, info.Year, info.Track);
  const std::pair<const char*, const std::string*> tags[] = {
      {"Title", &info.Title},     {"Author", &info.Author}, {"Copyright", &info.Copyright},
      {"Comment", &info.Comment}, {"Album", &info.Album},   {"Genre", &info.Genre}};
  for (const auto& [name, value] : tags)
    if (!value->empty()) std::printf("  %s=%s\n", name, PrintableText(*value).c_str());
}

// Writes the fields that video and audio records share, with no newline; the caller adds the
// fields for the stream's kind and ends the line.
void PrintCommon(const char* kind, int index, const TMediaStreamInfo& info) {
  std::printf("%s stream #%d: CodecName=%s Language=%s StreamStart=%" PRId64 " StartTime=%" PRId64
              " StreamDuration=%" PRId64 " Duration=%" PRId64 " BitRate=%d",
              kind, index, PrintableText(info.CodecName).c_str(), PrintableText(info.Language).c_str(),
              info.StreamStart, info.StartTime, info.StreamDuration, info.Duration, info.BitRate);
}

void PrintStreamRecords(TAVProbe& probe) {
  // A stream that is neither video nor audio prints nothing, but the numbering still counts it, so
  // printed indexes can have gaps.
  for (int index = 0; index < probe.StreamCount(); ++index) {
    if (probe.IsVideoStream(index)) {
      TVideoStreamInfo info;
      probe.GetVideoStreamInfo(index, info);
      PrintCommon("Video", index, info);
      std::printf(" Width=%d Height=%d DisplayAspect=%.4f PixelFormat=%d FrameRate=%d/%d\n", info.Width,
                  info.Height, info.DisplayAspect, info.PixelFormat, info.FrameRateNum, info.FrameRateDen);
    } else if (probe.IsAudioStream(index)) {
      TAudioStreamInfo info;
      probe.GetAudioStreamInfo(index, info);
      PrintCommon("Audio", index, info);
      std::printf(" Channels=%d SampleRate=%d SampleFormat=%d\n", info.Channels, info.SampleRate,
                  info.SampleFormat);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  // With no file named, the usage line goes to standard error and the status is 2.
  if (argc < 2) {
    std::fprintf(stderr, "usage: kelvo-probe FILE...\n");
    return 2;
  }
  InitMainThread();
  // The media libraries are loaded from the LibAV folder next to the executable; if they cannot be
  // loaded, no file is probed.
  FFLoader().SetLibraryFolder(JoinPath(ExecutableFolder(), "LibAV"));
  if (!FFLoader().Load(kTranscoderLibraries)) {
    std::fprintf(stderr, "%s\n", FFLoader().LastError().c_str());
    return 2;
  }

  int status = 0;
  for (int i = 1; i < argc; ++i) {
    TAVProbe probe;
    bool loaded = false;
    // An FFmpegException ends the whole run with status 2. A file that simply fails to load only
    // sets status 1, and the next file is still read.
    try {
      loaded = probe.LoadFile(argv[i]);
    } catch (const FFmpegException& error) {
      std::fprintf(stderr, "%s\n", error.what());
      return 2;
    }
    if (!loaded) {
      std::fprintf(stderr, "%s\n", PrintableText(probe.LastError()).c_str());
      status = 1;
      continue;
    }
    // The blank line depends on the argument's position, not on whether an earlier file loaded, so
    // it also appears when the first file failed.
    if (i > 1) std::printf("\n");
    // The report's own lines stay lines; a tag's line break is a continuation line there already.
    const std::string report = probe.DumpFormat();
    // The loop runs while start <= size, so text after the last newline is printed too. npos is
    // clamped to size. Example: "a\nb" prints "a" then "b"; "a\n" prints "a" then an empty line.
    for (size_t start = 0; start <= report.size();) {
      const size_t end = std::min(report.find('\n', start), report.size());
      std::printf("%s\n", PrintableText(report.substr(start, end - start)).c_str());
      start = end + 1;
    }
    PrintFileRecord(probe);
    PrintStreamRecords(probe);
  }
  return status;
}
