#pragma once
// Every input and output container the engine opens gets its byte stream here: names of the "unicode:" form
// (UnicodeName.h) through our own file I/O context, every other name through the libraries' protocols.
// The libraries can no longer be taught a protocol, so the containers' own io_open/io_close2 are replaced
// too: muxers and demuxers that open a file a second time (mp4 faststart, data references) then reach the
// same file. Formats that need no file (AVFMT_NOFILE) never get a byte stream from us.
#include "FFmpegLoader/Lav.h"
#include "FFmpegLoader/LavOwners.h"
#include "UnicodeProtocol/MuxerFiles.h"
#include "UnicodeProtocol/StagedFile.h"

#include <memory>
#include <string>

// Makes the context's io_open/io_close2 go through OpenMediaIO/CloseMediaIO.
void InstallMediaIO(AVFormatContext* context);

// Opens url with AVIO_FLAG_* flags. Names that are not ours go to the libraries' opener of `context`, with
// its protocol options. 0 or a negative error code.
int OpenMediaIO(AVFormatContext* context, AVIOContext** pb, const std::string& url, int flags,
                AVDictionary** options);
// Flushes and closes a stream OpenMediaIO opened and sets *pb to null. Negative when written data was lost.
int CloseMediaIO(AVIOContext** pb);

struct TMediaIOClose {
  void operator()(AVIOContext* pb) const { CloseMediaIO(&pb); }
};
using TMediaIOPtr = std::unique_ptr<AVIOContext, TMediaIOClose>;

// An opened input container together with the byte stream it reads.
class TMediaInput {
public:
  TMediaInput() = default;
  ~TMediaInput() { Close(); }
  TMediaInput(const TMediaInput&) = delete;
  TMediaInput& operator=(const TMediaInput&) = delete;

  // Opens url as `format`, or as whatever its data is when format is null. contextFlags are AVFMT_FLAG_*.
  // 0, or a negative error code: AVERROR_DEMUXER_NOT_FOUND when nothing recognises the data,
  // AVERROR_INVALIDDATA when a recognised container turned out damaged.
  int Open(const std::string& url, const AVInputFormat* format, AVDictionary** options, int contextFlags = 0);
  void Close();
  AVFormatContext* Context() const { return context_; }
  // A callback the container polls during blocking operations; set before Open.
  void SetInterrupt(const AVIOInterruptCB& interrupt) { interrupt_ = interrupt; }

private:
  AVFormatContext* context_ = nullptr;
  AVIOInterruptCB interrupt_{};
  // Handed to the container by us, so the libraries leave closing it to us.
  TMediaIOPtr io_;
};

// An output container with its byte stream. The file is made only by WriteHeader, so an output that is set
// up but never written destroys nothing; a local file is written under a temporary name beside its target
// (StagedFile.h), and the files a muxer makes by itself are staged too (MuxerFiles.h): they take their
// targets' places only on Close. The caller writes packets and the trailer.
class TMediaOutput {
public:
  TMediaOutput() = default;
  ~TMediaOutput() { Discard(); }
  TMediaOutput(const TMediaOutput&) = delete;
  TMediaOutput& operator=(const TMediaOutput&) = delete;

  // Makes the container: its format is formatName, or guessed from url when that is empty. Touches no file.
  // 0 or a negative error code.
  int Open(const std::string& url, const std::string& formatName);
  // Creates the file (formats with a file) and writes the header with the muxer options. 0 or a negative
  // error code; when the header fails, whatever it wrote is removed again.
  int WriteHeader(AVDictionary** options);
  bool HeaderWritten() const { return headerWritten_; }
  // Whether the last WriteHeader failed on the file (its creation or its bytes) rather than in the muxer.
  bool FileFailed() const { return fileFailed_; }
  // Writes out what the byte stream still buffers and closes it; negative when written data was lost, in
  // the byte stream or in a file the muxer made by itself.
  int Flush();
  // Closes the byte stream, puts the written file in place of the target and frees the container; negative
  // when written data was lost or the file could not take its place (then nothing new is left behind).
  int Close();
  // Closes and frees without keeping anything written: the target stays as it was before the header.
  void Discard();
  AVFormatContext* Context() const { return context_.get(); }
  const std::string& Url() const { return url_; }
  // Opens a file the muxer asks for by itself (through the context's io_open), a staged one when it writes.
  int OpenMuxerFile(AVFormatContext* context, AVIOContext** pb, const std::string& url, int flags,
                    AVDictionary** options);
  // Notes that closing a file the muxer opened by itself lost written data: the output fails on Close.
  void MuxerFileLost(int error) {
    if (lost_ == 0) lost_ = error;
  }

private:
  int SetContextUrl(const std::string& url);
  // Makes the files for target path (empty when not local): the staged file and its byte stream, or the
  // muxer's hidden folder (and the muxer options naming more files pointed into it). 0 or a negative error.
  int CreateFiles(const std::string& path, AVDictionary** options);
  // Removes every file made for the output, the context kept.
  void DiscardFiles();
  void Free();

  TFormatContextPtr context_;
  std::string url_;
  bool headerWritten_ = false;
  bool fileFailed_ = false;
  int lost_ = 0;  // the first error of a muxer's own file that lost data
  TStagedFile file_;
  TMuxerFiles muxerFiles_;
};

// The local path a media URL names: the path of a "unicode:" URL or of a "file:" URL, a name without a
// scheme as it is; empty for other protocols.
std::string LocalPathOf(const std::string& url);
