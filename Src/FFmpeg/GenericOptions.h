#pragma once
// The codec, container and scaler options set by the libraries' own option names ("b", "g", "bufsize",
// "coder", "muxrate", "sws_flags", …). Many options that were generic in older library generations are
// private options of one encoder or muxer now, so a name is checked against the generic classes and the
// private classes of every encoder and muxer; accepted pairs are kept per media type and handed to the
// encoders and the output container when they open.
#include "FFmpegLoader/Lav.h"
#include "FFmpegLoader/LavOwners.h"

#include <array>
#include <memory>
#include <string>
#include <vector>

struct TScalerContextFree {
  void operator()(SwsContext* context) const { lav::sws_freeContext(context); }
};
using TScalerContextPtr = std::unique_ptr<SwsContext, TScalerContextFree>;

// Video, audio, data, subtitle, attachment: the libraries' AVMediaType 0 to 4.
constexpr int kGenericMediaTypes = 5;

class TGenericOptions {
public:
  // Creates the contexts; the media libraries must be loaded.
  TGenericOptions();
  TGenericOptions(const TGenericOptions&) = delete;
  TGenericOptions& operator=(const TGenericOptions&) = delete;

  // False when the name or value is empty after trimming, when nothing knows the name, or when the
  // value is rejected (then "Invalid value \"%s\" for option \"%s\"" goes to the libraries' log).
  bool Set(const std::string& name, const std::string& value);
  // Set calls that ended false so far, and whether the latest of them was for a name nothing knows.
  int Refusals() const { return refusals_; }
  bool LastRefusalUnknown() const { return lastRefusalUnknown_; }

  // The generic contexts hold every accepted generic value, so setters can read the result back.
  const AVCodecContext* CodecContext(AVMediaType type) const { return codec_[Index(type)].get(); }
  const AVFormatContext* FormatContext() const { return format_.get(); }
  int ScalerFlags() const;
  // The codec strictness in force for codecs of that kind ("strict").
  int Strictness(AVMediaType type) const { return CodecContext(type)->strict_std_compliance; }

  // Copies for one encoder or decoder of that kind, for the output container, for a scaler.
  TDictionaryPtr CodecOptions(AVMediaType type) const { return Copy(codecOptions_[Index(type)]); }
  TDictionaryPtr FormatOptions() const { return Copy(formatOptions_); }
  TDictionaryPtr ScalerOptions() const { return Copy(scalerOptions_); }
  // Names set so far, each once, in the order first set.
  const std::vector<std::string>& SetNames() const { return setNames_; }

  // Logs what an encoder or muxer left of the options it was given.
  static void LogUnused(const void* sender, const AVDictionary* unused, const std::string& owner);

private:
  enum class TResult { Unknown, Taken, Rejected };

  static int Index(AVMediaType type);
  static TDictionaryPtr Copy(const TDictionaryPtr& dictionary);
  static void Put(TDictionaryPtr& dictionary, const char* name, const std::string& value);

  TResult SetOnCodecContexts(const std::string& name, const std::string& value);
  TResult SetOnObject(void* object, TDictionaryPtr& dictionary, const std::string& name,
                      const std::string& value, int flags);
  TResult SetOnEncoders(const std::string& name, const std::string& value, int onlyType);
  TResult SetOnMuxers(const std::string& name, const std::string& value);

  std::array<TCodecContextPtr, kGenericMediaTypes> codec_;
  TFormatContextPtr format_;
  TScalerContextPtr scaler_;
  std::array<TDictionaryPtr, kGenericMediaTypes> codecOptions_;
  TDictionaryPtr formatOptions_;
  TDictionaryPtr scalerOptions_;
  std::vector<std::string> setNames_;
  int refusals_ = 0;
  bool lastRefusalUnknown_ = false;
};
