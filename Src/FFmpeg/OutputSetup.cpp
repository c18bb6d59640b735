// OpenOutput: an output container with its streams, made from the current output settings. The file is
// only written when the task runs, and never when it is one of the task's inputs.
#include "FFmpeg/CustomFFmpeg.h"
#include "FFmpegLoader/LavError.h"
#include "FFmpegLogger/FFLogger.h"
#include "Platform/Format.h"
#include "UnicodeProtocol/UnicodeName.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <system_error>

#include <cerrno>
#include <ctime>

namespace {

// Whether a file could be created at path, without creating or truncating it: 0 or a negative error code.
int CheckCreatable(const std::string& path) {
  // An existing file only needs write permission. Any stat failure other than ENOENT, such as
  // EACCES on a parent folder, is returned as it is; a missing file falls through to the folder
  // check.
  if (access(path.c_str(), F_OK) == 0) return access(path.c_str(), W_OK) == 0 ? 0 : AVERROR(errno);
  if (errno != ENOENT) return AVERROR(errno);
  const size_t slash = path.rfind('/');
  // The folder is the text before the last slash, with two special cases: "out.mp4" gives ".",
  // "/out.mp4" gives "/", and "a/b/out.mp4" gives "a/b". Creating an entry needs both write and
  // search permission on it.
  const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  return access(folder.c_str(), W_OK | X_OK) == 0 ? 0 : AVERROR(errno);
}

// Streams the user discarded completely, with AVDISCARD_ALL, do not count, so an input whose only
// audio stream is discarded has no audio here.
bool InputHasStreamOf(const TInputFile& input, AVMediaType type) {
  const AVFormatContext* context = input.Media->Context();
  for (unsigned i = 0; i < context->nb_streams; ++i)
    if (context->streams[i]->codecpar->codec_type == type && context->streams[i]->discard != AVDISCARD_ALL)
      return true;
  return false;
}

void SetCreationTime(AVFormatContext* context, int64_t seconds) {
  const time_t when = static_cast<time_t>(seconds);
  struct tm utc;
  // If the seconds cannot be broken into UTC, no creation_time is set and nothing is reported.
  if (!gmtime_r(&when, &utc)) return;
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S.000000Z", &utc);
  lav::av_dict_set(&context->metadata, "creation_time", text, 0);
}

}  // namespace

// A path that does not exist yet cannot be an input, so a failed stat gives -1. Inputs are matched
// by device and inode, so a link or another spelling of an input's path is still found. Non-local
// inputs never match.
int TCustomFFmpeg::InputWithSameFile(const std::string& url) const {
  const std::string path = LocalPathOf(url);
  struct stat info;
  if (path.empty() || stat(path.c_str(), &info) != 0) return -1;
  for (size_t i = 0; i < inputs_.size(); ++i)
    if (inputs_[i].Local && inputs_[i].Device == info.st_dev && inputs_[i].Inode == info.st_ino)
      return static_cast<int>(i);
  return -1;
}

int TCustomFFmpeg::OutputWithSameFile(const std::string& url) const {
  // A file that exists is known by its inode (links included); one not yet created by its normalised path.
  const auto identity = [](const std::string& path) {
    struct stat info;
    if (stat(path.c_str(), &info) == 0) return std::to_string(info.st_dev) + ":" + std::to_string(info.st_ino);
    std::error_code error;
    return std::filesystem::weakly_canonical(path, error).string();
  };
  const std::string path = LocalPathOf(url);
  if (path.empty()) return -1;
  // Both sides go through the same identity. A new "a/../b.mp4" and a new "b.mp4" both normalise
  // to one path, while existing files compare as "dev:ino".
  const std::string wanted = identity(path);
  for (size_t i = 0; i < outputs_.size(); ++i) {
    const std::string other = LocalPathOf(outputs_[i].Container->Media.Url());
    if (!other.empty() && identity(other) == wanted) return static_cast<int>(i);
  }
  return -1;
}

bool TCustomFFmpeg::WantedStream(AVMediaType type, bool join) const {
  // With no inputs every stream type is allowed. When joining, only the first input decides,
  // because the others are meant to be appended to it.
  if (inputs_.empty()) return true;
  if (join) return InputHasStreamOf(inputs_.front(), type);
  for (const TInputFile& input : inputs_)
    if (InputHasStreamOf(input, type)) return true;
  return false;
}

void TCustomFFmpeg::CreateOutputStreams(int output, bool join) {
  TOptionState& state = Options();
  TOutputContainer& container = *outputs_[output].Container;
  const AVOutputFormat* format = container.Media.Context()->oformat;
  // A type is a candidate if it is stream-copied, if the muxer has a default codec for it, or if a
  // codec was named. It is then dropped if no input has it or the user disabled it.
  bool video = state.VideoStreamCopy || format->video_codec != AV_CODEC_ID_NONE || !state.VideoCodecName.empty();
  bool audio = state.AudioStreamCopy || format->audio_codec != AV_CODEC_ID_NONE || !state.AudioCodecName.empty();
  bool subtitle =
      state.SubtitleStreamCopy || format->subtitle_codec != AV_CODEC_ID_NONE || !state.SubtitleCodecName.empty();
  video = video && WantedStream(AVMEDIA_TYPE_VIDEO, join) && !state.VideoDisable;
  audio = audio && WantedStream(AVMEDIA_TYPE_AUDIO, join) && !state.AudioDisable;
  subtitle = subtitle && WantedStream(AVMEDIA_TYPE_SUBTITLE, join) && !state.SubtitleDisable;
  // The flags only cancel the stream of this output.
  state.VideoDisable = state.AudioDisable = false;

  // Each maker's error is rethrown with the step named, for example "new_audio_stream fail: ...".
  // A throw skips the makers after it and reaches OpenOutput's undo.
  const auto create = [&](const char* what, void (TCustomFFmpeg::*make)(int)) {
    try {
      (this->*make)(output);
    } catch (const FFmpegException& error) {
      throw FFmpegException(Format("%s fail: %s", what, error.what()));
    }
  };
  if (video) create("new_video_stream", &TCustomFFmpeg::NewVideoStream);
  if (audio) create("new_audio_stream", &TCustomFFmpeg::NewAudioStream);
  if (subtitle) create("new_subtitle_stream", &TCustomFFmpeg::NewSubtitleStream);
  state.SubtitleDisable = false;
}

void TCustomFFmpeg::FinishOutput(TOutputContainer& container) {
  TOptionState& state = Options();
  AVFormatContext* context = container.Media.Context();
  // creation_time is set before the user metadata, so a "creation_time" pair given by the user
  // overwrites it.
  if (state.RecordingTimestamp) SetCreationTime(context, state.RecordingTimestamp);
  // From the last pair to the first, so that of two pairs with one key the first given stays.
  for (auto pair = state.Metadata.rbegin(); pair != state.Metadata.rend(); ++pair)
    lav::av_dict_set(&context->metadata, pair->first.c_str(), pair->second.c_str(), 0);

  // Seconds become AV_TIME_BASE microseconds, so 0.7 gives 700000.
  context->max_delay = static_cast<int>(state.MuxMaxDelay * AV_TIME_BASE);
  context->flags |= AVFMT_FLAG_NONBLOCK;
  // The generic format options are copied per output. Below, ownership is briefly released because
  // av_dict_set_int may replace the dictionary pointer, and the result is owned again afterwards.
  container.FormatOptions = Generic().FormatOptions();
  // The preload is a private option of the muxers that still have one.
  if (context->priv_data && lav::av_opt_find(context->priv_data, "preload", nullptr, 0, 0)) {
    AVDictionary* options = container.FormatOptions.release();
    lav::av_dict_set_int(&options, "preload", static_cast<int64_t>(state.MuxPreload * AV_TIME_BASE), 0);
    container.FormatOptions.reset(options);
  }
}

// On success this returns the new number of output entries, not an index. On failure it returns -1
// and sets the last error. A join output adds one entry for each input.
int TCustomFFmpeg::OpenOutput(const std::string& fileName, bool join) {
  TOptionState& state = Options();
  if (JoinMode()) {
    SetLastError("Cannot join more than one output file.");
    return -1;
  }
  if (static_cast<int>(outputs_.size()) >= kMaxFiles) {
    SetLastError("Too many output files");
    return -1;
  }
  const std::string url = MediaFileName(fileName);
  // The format is cleared before any check, so it applies only to this call even when the call
  // fails.
  const std::string formatName = state.FileFormat;
  state.FileFormat.clear();
  if (!formatName.empty() && !lav::av_guess_format(formatName.c_str(), nullptr, nullptr)) {
    SetLastError(Format("Requested output format '%s' is not a suitable output format", formatName.c_str()));
    return -1;
  }
  if (formatName.empty() && !lav::av_guess_format(nullptr, url.c_str(), nullptr)) {
    SetLastError(Format("Unable to find a suitable output format for '%s'", fileName.c_str()));
    return -1;
  }
  // Converting a file onto itself would truncate the input before a single packet was read.
  if (const int input = InputWithSameFile(url); input >= 0) {
    SetLastError(Format("%s: the output file is input file #%d (%s); choose another output name",
                        fileName.c_str(), input, inputs_[input].FileName.c_str()));
    return -1;
  }
  // Two muxers writing one file would interleave their bytes into a file neither can read.
  if (const int output = OutputWithSameFile(url); output >= 0) {
    SetLastError(Format("%s: the output file is also output file #%d (%s); choose another output name",
                        fileName.c_str(), output, outputs_[output].Container->FileName.c_str()));
    return -1;
  }

  auto container = std::make_shared<TOutputContainer>();
  container->FileName = fileName;
  if (const int error = container->Media.Open(url, formatName); error < 0) {
    SetLastError(fileName + ": " + MediaErrorText(error));
    return -1;
  }
  AVFormatContext* context = container->Media.Context();
  // URLs of 1024 bytes or more are refused. A URL of 1023 bytes passes.
  if (static_cast<int>(url.size()) >= 1024) {
    SetLastError(fileName + ": " + MediaErrorText(AVERROR(ENAMETOOLONG)));
    return -1;
  }

  // The entry is pushed before the streams are made because CreateOutputStreams finds the
  // container by index. Every later failure pops it again through undo.
  outputs_.push_back({container});
  const int index = static_cast<int>(outputs_.size()) - 1;
  const auto undo = [&](const std::string& message) {
    outputs_.pop_back();
    SetLastError(message);
    return -1;
  };
  try {
    CreateOutputStreams(index, join);
  } catch (const FFmpegException& error) {
    return undo(error.what());
  }
  // -1 means looping was not asked for.
  if (state.LoopOutput != -1) {
    // The muxers that still loop their output (animated pictures) have an option of their own for it.
    void* muxer = context->priv_data;
    const char* name = context->oformat->name;
    if (!muxer || !lav::av_opt_find(muxer, "loop", nullptr, 0, 0))
      return undo(Format("-loop_output: the %s output format cannot loop", name));
    if (lav::av_opt_set_int(muxer, "loop", state.LoopOutput, 0) < 0)
      return undo(Format("-loop_output: the %s output format takes no loop count of %d", name, state.LoopOutput));
  }
  FinishOutput(*container);
  // The per-output options are consumed here, so the checks below that can still undo the output
  // do not give them back.
  state.ResetAfterOutput();

  // Muxers with AVFMT_NEEDNUMBER write numbered files, so the name needs a pattern such as
  // "img%03d.png".
  if ((context->oformat->flags & AVFMT_NEEDNUMBER) && !lav::av_filename_number_test(url.c_str()))
    return undo(fileName + ": Number syntax expected in filename");
  // Muxers that open no file, and URLs with no local path, skip the creatable check.
  if (!(context->oformat->flags & AVFMT_NOFILE)) {
    const std::string path = LocalPathOf(url);
    if (const int error = path.empty() ? 0 : CheckCreatable(path); error < 0)
      return undo(fileName + ": " + MediaErrorText(error));
  }

  // When joining, the one container is pushed again for each input after the first. Three inputs
  // therefore leave three entries that share it.
  if (join && inputs_.size() > 1) {
    SetJoinMode(true);
    int64_t sum = 0;
    for (const TInputFile& input : inputs_)
      if (input.Media->Context()->duration != AV_NOPTS_VALUE) sum += input.Media->Context()->duration;
    // Inputs of unknown duration add nothing. Durations of 10 s and 20 s give 30000000, and a sum
    // of 0 is reported as -1 for unknown.
    SetTotalDuration(sum == 0 ? -1 : sum);
    for (size_t i = 1; i < inputs_.size(); ++i) outputs_.push_back({container});
  }
  return static_cast<int>(outputs_.size());
}
