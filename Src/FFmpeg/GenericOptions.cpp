#include "FFmpeg/GenericOptions.h"

#include "FFmpegLoader/LavError.h"
#include "FFmpeg/OptionValues.h"
#include "FFmpegLogger/FFLogger.h"
#include "Platform/Format.h"

#include <algorithm>

namespace {

// The option flags a generic codec option must carry to apply to a kind of stream. Data and attachment
// contexts take any codec option, as the older tools did.
constexpr int kMediaTypeFlags[kGenericMediaTypes] = {AV_OPT_FLAG_VIDEO_PARAM, AV_OPT_FLAG_AUDIO_PARAM, 0,
                                                     AV_OPT_FLAG_SUBTITLE_PARAM, 0};

// Aliases ("ab" and "b", "keyint" and "g") write one field; keeping a pair under the field's first name
// makes the last value set win, as it does on the context itself.
const char* CanonicalName(void* object, const AVOption* option) {
  for (const AVOption* other = nullptr; (other = lav::av_opt_next(object, other));)
    if (other->type != AV_OPT_TYPE_CONST && other->offset == option->offset && other->type == option->type)
      return other->name;
  return option->name;
}

// A class pointer stands in for an object of that class when only its option table is asked.
bool HasPrivateOption(const AVClass* const* privateClass, const std::string& name) {
  const AVOption* option = lav::av_opt_find(const_cast<const AVClass**>(privateClass), name.c_str(), nullptr, 0,
                                            AV_OPT_SEARCH_FAKE_OBJ);
  return option && option->type != AV_OPT_TYPE_CONST;
}

void LogInvalidValue(const std::string& name, const std::string& value) {
  lav::av_log(nullptr, AV_LOG_ERROR, "Invalid value \"%s\" for option \"%s\"\n", value.c_str(), name.c_str());
}

}  // namespace

TGenericOptions::TGenericOptions() {
  for (int type = 0; type < kGenericMediaTypes; ++type) {
    codec_[type].reset(lav::avcodec_alloc_context3(nullptr));
    if (!codec_[type]) throw FFmpegException("avcodec_alloc_context3 failed");
  }
  format_.reset(lav::avformat_alloc_context());
  if (!format_) throw FFmpegException("avformat_alloc_context failed");
  scaler_.reset(lav::sws_alloc_context());
  if (!scaler_) throw FFmpegException("sws_alloc_context failed");
}

int TGenericOptions::Index(AVMediaType type) {
  if (type < 0 || type >= kGenericMediaTypes) throw FFmpegException("invalid codec_type");
  return static_cast<int>(type);
}

TDictionaryPtr TGenericOptions::Copy(const TDictionaryPtr& dictionary) {
  AVDictionary* copy = nullptr;
  if (lav::av_dict_copy(&copy, dictionary.get(), 0) < 0) {
    lav::av_dict_free(&copy);
    throw FFmpegException("Not enough memory");
  }
  return TDictionaryPtr(copy);
}

void TGenericOptions::Put(TDictionaryPtr& dictionary, const char* name, const std::string& value) {
  AVDictionary* raw = dictionary.release();
  const int result = lav::av_dict_set(&raw, name, value.c_str(), 0);
  dictionary.reset(raw);
  if (result < 0) throw FFmpegException("Not enough memory");
}

int TGenericOptions::ScalerFlags() const {
  int64_t flags = 0;
  lav::av_opt_get_int(scaler_.get(), "sws_flags", 0, &flags);
  return static_cast<int>(flags);
}

// Sets a generic option on one context. What is kept is the context's value afterwards, not the text:
// relative flags ("+loop", then "+psnr") accumulate as they do on the context.
TGenericOptions::TResult TGenericOptions::SetOnObject(void* object, TDictionaryPtr& dictionary,
                                                      const std::string& name, const std::string& value,
                                                      int flags) {
  const AVOption* option = lav::av_opt_find(object, name.c_str(), nullptr, flags, 0);
  if (!option || option->type == AV_OPT_TYPE_CONST) return TResult::Unknown;
  if (lav::av_opt_set(object, name.c_str(), value.c_str(), 0) < 0) return TResult::Rejected;
  const char* canonical = CanonicalName(object, option);
  uint8_t* current = nullptr;
  if (lav::av_opt_get(object, canonical, 0, &current) < 0 || !current) {
    Put(dictionary, canonical, value);
  } else {
    const std::string text(reinterpret_cast<char*>(current));
    lav::av_free(current);
    Put(dictionary, canonical, text);
  }
  return TResult::Taken;
}

TGenericOptions::TResult TGenericOptions::SetOnCodecContexts(const std::string& name, const std::string& value) {
  TResult result = TResult::Unknown;
  for (int type = 0; type < kGenericMediaTypes; ++type) {
    const TResult one = SetOnObject(codec_[type].get(), codecOptions_[type], name, value, kMediaTypeFlags[type]);
    if (one == TResult::Rejected) return one;
    if (one == TResult::Taken) result = one;
  }
  return result;
}

// A private option is accepted when one encoder that has it accepts the value; it then goes to the
// options of that encoder's kind (and each kind is decided by its own encoders).
TGenericOptions::TResult TGenericOptions::SetOnEncoders(const std::string& name, const std::string& value,
                                                        int onlyType) {
  bool known = false;
  bool taken[kGenericMediaTypes] = {};
  void* iterator = nullptr;
  while (const AVCodec* codec = lav::av_codec_iterate(&iterator)) {
    if (!lav::av_codec_is_encoder(codec) || !codec->priv_class) continue;
    if (codec->type < 0 || codec->type >= kGenericMediaTypes || taken[codec->type]) continue;
    if (onlyType >= 0 && codec->type != onlyType) continue;
    if (!HasPrivateOption(&codec->priv_class, name)) continue;
    known = true;
    TCodecContextPtr probe(lav::avcodec_alloc_context3(codec));
    if (!probe || !probe->priv_data) continue;
    if (lav::av_opt_set(probe->priv_data, name.c_str(), value.c_str(), 0) < 0) continue;
    taken[codec->type] = true;
    Put(codecOptions_[codec->type], name.c_str(), value);
  }
  if (std::any_of(std::begin(taken), std::end(taken), [](bool one) { return one; })) return TResult::Taken;
  return known ? TResult::Rejected : TResult::Unknown;
}

TGenericOptions::TResult TGenericOptions::SetOnMuxers(const std::string& name, const std::string& value) {
  bool known = false;
  void* iterator = nullptr;
  while (const AVOutputFormat* muxer = lav::av_muxer_iterate(&iterator)) {
    if (!muxer->priv_class) continue;
    if (!HasPrivateOption(&muxer->priv_class, name)) continue;
    known = true;
    AVFormatContext* raw = nullptr;
    if (lav::avformat_alloc_output_context2(&raw, muxer, nullptr, nullptr) < 0) continue;
    TFormatContextPtr probe(raw);
    if (!probe->priv_data || lav::av_opt_set(probe->priv_data, name.c_str(), value.c_str(), 0) < 0) continue;
    Put(formatOptions_, name.c_str(), value);
    return TResult::Taken;
  }
  return known ? TResult::Rejected : TResult::Unknown;
}

bool TGenericOptions::Set(const std::string& name, const std::string& value) {
  if (TrimSpaces(name).empty() || TrimSpaces(value).empty()) {
    ++refusals_;
    lastRefusalUnknown_ = TrimSpaces(name).empty();
    return false;
  }

  TResult result = SetOnCodecContexts(name, value);
  if (result == TResult::Unknown) result = SetOnObject(format_.get(), formatOptions_, name, value, 0);
  if (result == TResult::Unknown) result = SetOnObject(scaler_.get(), scalerOptions_, name, value, 0);
  if (result == TResult::Unknown) result = SetOnEncoders(name, value, -1);
  if (result == TResult::Unknown) result = SetOnMuxers(name, value);
  if (result == TResult::Unknown && name.size() > 1) {
    // "vb", "ab", "sfoo": the option of that kind without its first letter.
    const std::string rest = name.substr(1);
    int type = -1;
    if (name[0] == 'a') type = AVMEDIA_TYPE_AUDIO;
    if (name[0] == 'v') type = AVMEDIA_TYPE_VIDEO;
    if (name[0] == 's') type = AVMEDIA_TYPE_SUBTITLE;
    if (type >= 0) {
      result = SetOnObject(codec_[type].get(), codecOptions_[type], rest, value, kMediaTypeFlags[type]);
      if (result == TResult::Unknown) result = SetOnEncoders(rest, value, type);
    }
  }

  if (result == TResult::Rejected) LogInvalidValue(name, value);
  if (result != TResult::Taken) {
    ++refusals_;
    lastRefusalUnknown_ = result == TResult::Unknown;
    return false;
  }

  if (std::find(setNames_.begin(), setNames_.end(), name) == setNames_.end()) setNames_.push_back(name);
  const bool debugging = format_->debug != 0 ||
                         std::any_of(codec_.begin(), codec_.end(), [](const auto& c) { return c->debug != 0; });
  if (debugging) FFLogger().SetLogLevel(llDebug);
  return true;
}

void TGenericOptions::LogUnused(const void* sender, const AVDictionary* unused, const std::string& owner) {
  for (const AVDictionaryEntry* entry = nullptr;
       (entry = lav::av_dict_get(unused, "", entry, AV_DICT_IGNORE_SUFFIX));)
    FFLogger().LogFmt(sender, llInfo, "%s does not use option \"%s\" = \"%s\"", owner.c_str(), entry->key,
                      entry->value);
}
