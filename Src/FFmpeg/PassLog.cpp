/*
 * Builds the two-pass log file name and attaches it to an encoder before the encoder opens. An
 * encoder with a private "stats" option only gets the name. For other encoders, pass 1 opens a
 * file that WriteStats appends stats_out to, and pass 2 reads the whole file into an av_malloc'd,
 * NUL-terminated buffer that is handed to stats_in but stays owned here. VideoStatsText formats
 * one vstats line. TVideoQuality::Add gathers packets' quality side data, which LastLumaPsnr and
 * VideoQualityText turn into PSNR figures and a quantiser histogram.
 */
#include "FFmpeg/PassLog.h"

#include "FFmpegLoader/LavError.h"
#include "Platform/Format.h"

#include <cerrno>
#include <cmath>
#include <cstring>

namespace {
// Longest name the file rule allows.
constexpr size_t kMaxFileName = 1023;
}  // namespace

std::string PassLogFileName(const std::string& prefix, int streamIndex) {
  // An empty prefix with stream 0 gives "ffmpeg2pass-0.log"; prefix "out" with stream 2 gives
  // "out-2.log".
  std::string name = Format("%s-%d.log", prefix.empty() ? "ffmpeg2pass" : prefix.c_str(), streamIndex);
  // Keeps the first 1023 characters, so an overlong prefix also loses the "-N.log" ending.
  if (name.size() > kMaxFileName) name.resize(kMaxFileName);
  return name;
}

void TPassLogFile::Open(int pass, const std::string& prefix, int streamIndex, AVCodecContext* encoder) {
  if (pass != 1 && pass != 2) return;
  fileName_ = PassLogFileName(prefix, streamIndex);
  const int passFlag = pass == 1 ? AV_CODEC_FLAG_PASS1 : AV_CODEC_FLAG_PASS2;
  // Such an encoder handles its own file: file_ stays empty, so WriteStats does nothing for it.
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

  TStdFilePtr in(std::fopen(fileName_.c_str(), "rb"));
  long size = -1;
  // ftell returns -1 on failure, which leaves size negative and trips the check below.
  if (in && std::fseek(in.get(), 0, SEEK_END) == 0) size = std::ftell(in.get());
  if (!in || size < 0 || std::fseek(in.get(), 0, SEEK_SET) != 0)
    throw FFmpegException(
        Format("Cannot read file: Error reading log file \"%s\" for pass-2 encoding", fileName_.c_str()));
  // The extra byte holds the terminator; av_malloc pairs with the av_free in TTextFree.
  std::unique_ptr<char, TTextFree> text(static_cast<char*>(lav::av_malloc(static_cast<size_t>(size) + 1)));
  if (!text)
    throw FFmpegException(Format(
        "Could not allocate file buffer: Error reading log file \"%s\" for pass-2 encoding", fileName_.c_str()));
  if (std::fread(text.get(), 1, static_cast<size_t>(size), in.get()) != static_cast<size_t>(size))
    throw FFmpegException(
        Format("Cannot read file: Error reading log file \"%s\" for pass-2 encoding", fileName_.c_str()));
  text.get()[size] = '\0';
  statsIn_ = std::move(text);
  // The encoder reads stats_in as a C string, while statsIn_ keeps ownership until this object
  // dies.
  encoder->stats_in = statsIn_.get();
  encoder->flags |= passFlag;
}

void TPassLogFile::WriteStats(const AVCodecContext* encoder) {
  // Only pass 1 without a "stats" option has file_, and an encoder may leave stats_out null.
  if (!file_ || !encoder->stats_out) return;
  std::fputs(encoder->stats_out, file_.get());
}

std::string VideoStatsText(const TVideoStatsLine& line) {
  std::string text = Format("frame= %5d q= %2.1f ", line.FrameNumber, line.Quality);
  if (line.HasPsnr) text += Format("PSNR= %6.2f ", line.Psnr);
  text += Format("f_size= %6d ", line.FrameSize);
  // The first pictures' times are near 0; the average rate is taken over at least 10 ms.
  const double time = line.Time < 0.01 ? 0.01 : line.Time;
  // For example, 1000 bytes over 0.04 s gives 200 kbits/s; a zero duration prints 0.
  const double bitRate = line.FrameDuration > 0 ? line.FrameSize * 8.0 / line.FrameDuration / 1000.0 : 0.0;
  const double averageBitRate = line.StreamBytes * 8.0 / time / 1000.0;
  text += Format("s_size= %8.0fkB time= %0.3f br= %7.1fkbits/s avg_br= %7.1fkbits/s ", line.StreamBytes / 1024,
                 time, bitRate, averageBitRate);
  text += Format("type= %c\n", line.PictureType);
  return text;
}

namespace {
uint64_t LittleEndian(const uint8_t* bytes, int count) {
  uint64_t value = 0;
  // Reads from the last byte down, so bytes[0] ends up lowest: {0x01, 0x02} gives 0x0201.
  for (int i = count - 1; i >= 0; --i) value = value << 8 | bytes[i];
  return value;
}

// Peak signal-to-noise ratio of a mean squared error given as a share of the largest one.
double Psnr(double share) { return -10.0 * std::log10(share); }
}  // namespace

void TVideoQuality::Add(const AVPacket* packet) {
  size_t size = 0;
  const uint8_t* stats = lav::av_packet_get_side_data(packet, AV_PKT_DATA_QUALITY_STATS, &size);
  // Side data shorter than 8 bytes leaves Quality, PictureType and the counters as they were.
  HasStats = stats && size >= 8;
  if (!HasStats) return;
  // Quality (32 bits), picture type, error count, two reserved bytes, then one 64-bit error per plane.
  Quality = static_cast<float>(LittleEndian(stats, 4));
  PictureType = lav::av_get_picture_type_char(static_cast<AVPictureType>(stats[4]));
  // Turns lambda back into a quantiser by rounding; values outside 0–31 are not counted.
  const int qp = static_cast<int>(std::lrint(Quality / FF_QP2LAMBDA));
  if (qp >= 0 && qp < static_cast<int>(QpCounts.size())) ++QpCounts[qp];
  const int errors = stats[5];
  // Three 64-bit errors need 8 + 24 = 32 bytes; otherwise Measured and the sums stay unchanged.
  if (errors < 3 || size < 8 + 3 * 8u) return;
  for (int plane = 0; plane < 3; ++plane) {
    LastError[plane] = static_cast<int64_t>(LittleEndian(stats + 8 + 8 * plane, 8));
    ErrorSum[plane] += static_cast<double>(LastError[plane]);
  }
  ++Measured;
}

double TVideoQuality::LastLumaPsnr(int width, int height) const {
  // The largest error for width × height 8-bit luma samples is each sample off by 255.
  return Psnr(static_cast<double>(LastError[0]) / (width * height * 255.0 * 255.0));
}

std::string VideoQualityText(const TVideoQuality& quality, int width, int height, bool histogram, bool psnr,
                             bool last) {
  std::string text;
  if (histogram)
    for (const int count : quality.QpCounts) text += Format("%X", static_cast<int>(std::lrint(std::log2(count + 1.0))));
  if (psnr && quality.Measured > 0) {
    text += "PSNR=";
    double errorSum = 0, scaleSum = 0;
    for (int plane = 0; plane < 3; ++plane) {
      const double error = last ? quality.ErrorSum[plane] : static_cast<double>(quality.LastError[plane]);
      // For 1920×1080, luma scale is 2073600·65025, times Measured for the final report; U and V
      // get a quarter of that for 4:2:0.
      double scale = width * height * 255.0 * 255.0 * (last ? static_cast<double>(quality.Measured) : 1.0);
      if (plane > 0) scale /= 4;
      errorSum += error;
      scaleSum += scale;
      text += Format("%c:%2.2f ", "YUV"[plane], Psnr(error / scale));
    }
    // Summed errors over summed scales, rather than an average of the three decibel figures.
    text += Format("*:%2.2f ", Psnr(errorSum / scaleSum));
  }
  return text;
}
