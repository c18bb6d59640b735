#pragma once
// The video path of one output stream: decoded pictures in, pictures of the encoder's size and pixel
// format out, through crop bands, an optional user filter chain and a scaler.
//
// The user chain is read by the filter library as it stands, so positional crop arguments mean
// width:height:x:y, not the left:top:width:height of older tools. Chains we build ourselves (the output
// option builder's crop, scale and pad) therefore name every crop argument, in this order:
//   crop=w=WIDTH:h=HEIGHT:x=LEFT:y=TOP
// where LEFT and TOP are the cut bands and WIDTH and HEIGHT what remains of the source.
#include "FFmpegLoader/Lav.h"
#include "FFmpegLoader/LavOwners.h"

#include <deque>
#include <string>
#include <vector>

// What the decoder hands over.
struct TVideoPathSource {
  int Width = 0;
  int Height = 0;
  AVPixelFormat PixelFormat = AV_PIX_FMT_NONE;
  AVRational TimeBase{1, 25};  // of the pictures' time stamps
  AVRational SampleAspect{0, 1};
};

// What the encoder wants, and what happens on the way.
struct TVideoPathTarget {
  // Bands cut from the source picture, in source pixels.
  int CropLeft = 0;
  int CropTop = 0;
  int CropRight = 0;
  int CropBottom = 0;
  // A user filter chain in the libraries' syntax, applied after cropping and scaling; may be empty.
  std::string Filters;
  // The encoder's picture size; 0 keeps the cropped size.
  int Width = 0;
  int Height = 0;
  // Pixel formats the encoder takes, best first; empty takes whatever comes.
  std::vector<AVPixelFormat> PixelFormats;
  int ScalerFlags = SWS_BICUBIC;
};

class TVideoFilterPath {
public:
  TVideoFilterPath() = default;
  TVideoFilterPath(const TVideoFilterPath&) = delete;
  TVideoFilterPath& operator=(const TVideoFilterPath&) = delete;

  // Builds the path; FFmpegException "Error opening filters: …" when the libraries refuse it.
  void Open(const TVideoPathSource& source, const TVideoPathTarget& target);
  void Close();
  bool IsOpen() const { return graph_ != nullptr; }

  // Hands a picture to the path (time stamp in the source's time base); null ends the stream. A picture
  // whose size or pixel format differs from the source's rebuilds the path for it, with the crop bands
  // scaled to the new size, and answers true; pictures of the old path still come out first.
  bool Push(const AVFrame* frame);
  // The next picture for the encoder, into frame (whose old content is released). False when none is ready.
  bool Pull(AVFrame* frame);
  // The end was pushed and every picture pulled.
  bool Ended() const { return ended_; }

  // The current source (after a rebuild, the new picture size) and crop bands.
  const TVideoPathSource& Source() const { return source_; }
  const TVideoPathTarget& Target() const { return target_; }

  // What comes out, known once the path is open; the encoder is set up with these.
  int OutputWidth() const;
  int OutputHeight() const;
  AVPixelFormat OutputPixelFormat() const;
  AVRational OutputTimeBase() const;
  AVRational OutputSampleAspect() const;

private:
  void Build();
  void Rebuild(const AVFrame* frame);

  TVideoPathSource source_;
  TVideoPathTarget target_;
  // The source size and bands as first opened: a new picture size scales the bands from these.
  TVideoPathSource firstSource_;
  TVideoPathTarget firstTarget_;

  TFilterGraphPtr graph_;
  AVFilterContext* bufferSource_ = nullptr;  // owned by graph_
  AVFilterContext* bufferSink_ = nullptr;    // owned by graph_
  std::deque<TFramePtr> drained_;            // pictures of a replaced graph, not pulled yet
  bool ended_ = false;
};
