#pragma once
// Two-pass encoding's log file of one output stream, the per-frame statistics line ("vstats"), and what the
// encoder says of its pictures' quality for the progress report.
#include "FFmpegLoader/Lav.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

struct TStdFileClose {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using TStdFilePtr = std::unique_ptr<std::FILE, TStdFileClose>;

// prefix (empty: "ffmpeg2pass") + "-" + the output stream's index + ".log".
std::string PassLogFileName(const std::string& prefix, int streamIndex);

class TPassLogFile {
public:
  TPassLogFile() = default;
  TPassLogFile(const TPassLogFile&) = delete;
  TPassLogFile& operator=(const TPassLogFile&) = delete;

  // Before the encoder opens, for pass 1 or 2 (other passes do nothing). Pass 1 creates the file
  // ("Cannot write log file %s for pass-1 encoding"); pass 2 reads all of it into the encoder's stats_in
  // ("… Error reading log file \"%s\" for pass-2 encoding"). Raises FFmpegException. The text stays owned
  // here (encoders never free stats_in): this object must outlive the encoder. An encoder that keeps its
  // own statistics file (a private "stats" option) is given the name instead and does both passes itself.
  void Open(int pass, const std::string& prefix, int streamIndex, AVCodecContext* encoder);
  // Pass 1: appends what the encoder put in stats_out, after each packet and at the end.
  void WriteStats(const AVCodecContext* encoder);
  void Close() { file_.reset(); }

  const std::string& FileName() const { return fileName_; }

private:
  std::string fileName_;
  TStdFilePtr file_;
  struct TTextFree {
    void operator()(char* text) const { lav::av_free(text); }
  };
  std::unique_ptr<char, TTextFree> statsIn_;
};

// What one statistics line reports about an encoded picture.
struct TVideoStatsLine {
  int FrameNumber = 0;
  double Quality = 0;     // quantiser: the encoder's quality / FF_QP2LAMBDA
  bool HasPsnr = false;
  double Psnr = 0;        // decibels
  int FrameSize = 0;      // bytes of this picture
  double StreamBytes = 0; // bytes of the stream so far
  double Time = 0;           // the picture's output time, seconds
  double FrameDuration = 0;  // one picture's duration (the encoder's time base), seconds
  char PictureType = '?';
};

// "frame= %5d q= %2.1f " [PSNR] "f_size= %6d " "s_size= %8.0fkB time= %0.3f br= %7.1fkbits/s avg_br= …" "type= %c\n".
std::string VideoStatsText(const TVideoStatsLine& line);

// What the encoder of one video stream said about its pictures, from its packets' quality side data.
struct TVideoQuality {
  int64_t Measured = 0;                 // packets that carried the errors of their picture
  std::array<int, 32> QpCounts{};       // pictures per quantiser
  std::array<int64_t, 3> LastError{};   // sums of squared errors of Y, U and V of the last measured picture
  std::array<double, 3> ErrorSum{};     // the same over every measured picture
  bool HasStats = false;                // the last packet had side data
  float Quality = -1;                   // of the last packet, in lambda units
  char PictureType = '?';               // of the last packet

  // Takes one encoded packet's side data; without any the last values stay.
  void Add(const AVPacket* packet);
  // Luma PSNR of the last measured picture, in decibels.
  double LastLumaPsnr(int width, int height) const;
};

// The report's quality part for a picture of width × height (4:2:0 chroma): with histogram, 32 hexadecimal
// digits of log2(count + 1) for quantisers 0 to 31; with psnr, "PSNR=" and "%c:%2.2f " for Y, U and V and
// "*:%2.2f " overall, of the last picture or, in the last report, of all of them. Empty when neither applies.
std::string VideoQualityText(const TVideoQuality& quality, int width, int height, bool histogram, bool psnr,
                             bool last);
