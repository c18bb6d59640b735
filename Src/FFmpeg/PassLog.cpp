#include "FFmpeg/PassLog.h"

#include "FFmpeg/FFmpegException.h"
#include "Platform/Format.h"

#include <cerrno>
#include <cstring>

namespace {
// Longest name the file rule allows.
constexpr size_t kMaxFileName = 1023;
}  // namespace

std::string PassLogFileName(const std::string& prefix, int streamIndex) {
  std::string name = Format("%s-%d.log", prefix.empty() ? "ffmpeg2pass" : prefix.c_str(), streamIndex);
  if (name.size() > kMaxFileName) name.resize(kMaxFileName);
  return name;
}

void TPassLogFile::Open(int pass, const std::string& prefix, int streamIndex, AVCodecContext* encoder) {
  if (pass != 1 && pass != 2) return;
  fileName_ = PassLogFileName(prefix, streamIndex);
  const int passFlag = pass == 1 ? AV_CODEC_FLAG_PASS1 : AV_CODEC_FLAG_PASS2;
  if (encoder->priv_data && lav::av_opt_find(encoder->priv_data, "stats", nullptr, 0, 0)) {
    lav::av_opt_set(encoder->priv_data, "stats", fileName_.c_str(), 0);
    encoder->flags |= passFlag;
    return;
  }
  if (pass == 1) {
    file_.reset(std::fopen(fileName_.c_str(), "wb"));
    if (!file_) throw FFmpegException(Format("Cannot write log file %s for pass-1 encoding", fileName_.c_str()));
    encoder->flags |= passFlag;
    return;
  }

  std::unique_ptr<std::FILE, TFileClose> in(std::fopen(fileName_.c_str(), "rb"));
  long size = -1;
  if (in && std::fseek(in.get(), 0, SEEK_END) == 0) size = std::ftell(in.get());
  if (!in || size < 0 || std::fseek(in.get(), 0, SEEK_SET) != 0)
    throw FFmpegException(
        Format("Cannot read file: Error reading log file \"%s\" for pass-2 encoding", fileName_.c_str()));
  std::unique_ptr<char, TTextFree> text(static_cast<char*>(lav::av_malloc(static_cast<size_t>(size) + 1)));
  if (!text)
    throw FFmpegException(Format(
        "Could not allocate file buffer: Error reading log file \"%s\" for pass-2 encoding", fileName_.c_str()));
  if (std::fread(text.get(), 1, static_cast<size_t>(size), in.get()) != static_cast<size_t>(size))
    throw FFmpegException(
        Format("Cannot read file: Error reading log file \"%s\" for pass-2 encoding", fileName_.c_str()));
  text.get()[size] = '\0';
  statsIn_ = std::move(text);
  encoder->stats_in = statsIn_.get();
  encoder->flags |= passFlag;
}

void TPassLogFile::WriteStats(const AVCodecContext* encoder) {
  if (!file_ || !encoder->stats_out) return;
  std::fputs(encoder->stats_out, file_.get());
}

std::string VideoStatsText(const TVideoStatsLine& line) {
  std::string text = Format("frame= %5d q= %2.1f ", line.FrameNumber, line.Quality);
  if (line.HasPsnr) text += Format("PSNR= %6.2f ", line.Psnr);
  text += Format("f_size= %6d ", line.FrameSize);
  // The first pictures' times are near 0; the average rate is taken over at least 10 ms.
  const double time = line.Time < 0.01 ? 0.01 : line.Time;
  const double bitRate = line.FrameDuration > 0 ? line.FrameSize * 8.0 / line.FrameDuration / 1000.0 : 0.0;
  const double averageBitRate = line.StreamBytes * 8.0 / time / 1000.0;
  text += Format("s_size= %8.0fkB time= %0.3f br= %7.1fkbits/s avg_br= %7.1fkbits/s ", line.StreamBytes / 1024,
                 time, bitRate, averageBitRate);
  text += Format("type= %c\n", line.PictureType);
  return text;
}
