#pragma once
// A chain of bitstream filters for one output stream, from "name[=options]" entries (options as
// "key=value:key=value"), applied to every packet before it is written.
#include "FFmpegLoader/Lav.h"
#include "FFmpegLoader/LavOwners.h"

#include <memory>
#include <string>
#include <vector>

struct TBsfFree {
  void operator()(AVBSFContext* context) const;
};
using TBsfPtr = std::unique_ptr<AVBSFContext, TBsfFree>;

// FFmpegException "Unknown bitstream filter %s" when the libraries have no filter of an entry's name.
void CheckBitstreamFilterName(const std::string& entry);

class TBitstreamFilterChain {
public:
  TBitstreamFilterChain() = default;
  TBitstreamFilterChain(const TBitstreamFilterChain&) = delete;
  TBitstreamFilterChain& operator=(const TBitstreamFilterChain&) = delete;

  // Builds the chain for a stream with these codec parameters and packet time base. streamIndex and
  // codecName (the encoder's name, or "copy") only go into messages. FFmpegException "Unknown bitstream
  // filter %s" for a name the libraries do not have, "%s failed for stream %d, codec %s: …" when a filter
  // refuses its options or the stream.
  void Open(const std::vector<std::string>& entries, const AVCodecParameters* parameters, AVRational timeBase,
            int streamIndex, const std::string& codecName);
  bool Empty() const { return filters_.empty(); }

  // Passes one packet (taken over, left blank) through the chain; what comes out is appended to out (none
  // while a filter gathers). A null packet drains the chain at the end. A failing filter raises
  // "%s failed for stream %d, codec %s: …" with exitOnError; otherwise the message goes to the log (level
  // error) and the packet goes on unfiltered.
  void Filter(AVPacket* packet, std::vector<TPacketPtr>& out, bool exitOnError = false);

  // What leaves the chain: the muxer's stream takes these.
  const AVCodecParameters* OutputParameters() const;
  AVRational OutputTimeBase() const;

private:
  struct TStage {
    std::string Name;
    TBsfPtr Context;
  };
  // Runs stage `index` and everything after it on packet (null: end of stream).
  void Run(size_t index, AVPacket* packet, std::vector<TPacketPtr>& out, bool exitOnError);
  std::string FailureText(const std::string& name, int errorCode) const;

  std::vector<TStage> filters_;
  int streamIndex_ = 0;
  std::string codecName_;
  const AVCodecParameters* inputParameters_ = nullptr;
  AVRational inputTimeBase_{0, 1};
};
