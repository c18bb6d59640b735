#pragma once
// Two-pass encoding's log file of one output stream, and the per-frame statistics line ("vstats").
#include "FFmpegLoader/Lav.h"

#include <cstdio>
#include <memory>
#include <string>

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
  struct TFileClose {
    void operator()(std::FILE* file) const { std::fclose(file); }
  };
  std::string fileName_;
  std::unique_ptr<std::FILE, TFileClose> file_;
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
