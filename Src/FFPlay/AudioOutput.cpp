#include "FFPlay/CustomPlayer.h"
#include "FFPlay/Pipeline.h"
#include "FFmpegLogger/FFLogger.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace player {

namespace {

constexpr int kDeviceSamples = 1024;
constexpr size_t kSilenceBytes = 1024;
constexpr double kPictureWait = 1.0;  // seconds the sound waits at most for the first picture

void PushSamples(TStreamContext& context, const AVFrame* frame) {
  try {
    context.AudioConverter.Push(frame);
  } catch (const std::exception& error) {
    context.Player->ReportFailure(error.what(), false);
  }
}

// FFmpegException when the libraries refuse the conversion.
void OpenConverter(TStreamContext& context, const TAudioPathFormat& source) {
  TAudioPathFormat target;
  target.SampleRate = context.AudioRate;
  target.SampleFormat = AV_SAMPLE_FMT_S16;
  target.Layout = TChannelLayout::Default(context.AudioChannels);
  context.AudioConverter.Open(source, target, 0);
}

// Decodes until one block of signed 16-bit samples is in AudioBuffer; false when nothing can be played now
// (paused, stopping, or no packet waiting).
bool DecodeBlock(TStreamContext& context, AVFrame* frame) {
  AVCodecContext* decoder = context.AudioDecoder.get();
  for (;;) {
    if (context.AudioConverter.Pull(frame)) {
      const size_t bytes = static_cast<size_t>(frame->nb_samples) * 2 * context.AudioChannels;
      context.AudioBuffer.assign(frame->data[0], frame->data[0] + bytes);
      context.AudioBufferIndex = 0;
      context.AudioClock += static_cast<double>(bytes) / (2.0 * context.AudioChannels * context.AudioRate);
      lav::av_frame_unref(frame);
      return true;
    }
    const int received = lav::avcodec_receive_frame(decoder, frame);
    if (received >= 0) {
      if (frame->pts != AV_NOPTS_VALUE)
        context.AudioClock = frame->pts * av_q2d(context.AudioStream->time_base) -
                             static_cast<double>(context.AudioConverter.Waiting()) / context.AudioRate;
      PushSamples(context, frame);
      lav::av_frame_unref(frame);
      continue;
    }
    if (context.Paused || context.AbortRequest) return false;
    int serial = 0;
    AVPacket* packet = context.AudioQueue.Get(false, &serial);
    if (!packet) {
      if (!context.EndReached || context.AudioEndSent) return false;
      // At the end the decoder and the converter give up the samples they still hold.
      context.AudioEndSent = true;
      lav::avcodec_send_packet(decoder, nullptr);
      while (lav::avcodec_receive_frame(decoder, frame) >= 0) {
        PushSamples(context, frame);
        lav::av_frame_unref(frame);
      }
      PushSamples(context, nullptr);
      continue;
    }
    if (packet == TPacketQueue::FlushPacket()) {
      lav::avcodec_flush_buffers(decoder);
      context.AudioDecoderSerial = serial;
      if (context.AudioEndSent) {
        // The converter was ended: it starts again for the samples after the seek.
        const TAudioPathFormat source = context.AudioConverter.Source();
        try {
          OpenConverter(context, source);
        } catch (const std::exception& error) {
          context.Player->ReportFailure(error.what(), false);
        }
        context.AudioEndSent = false;
      }
      continue;
    }
    TPacketPtr owned(packet);
    if (packet->pts != AV_NOPTS_VALUE && context.AudioConverter.Waiting() == 0)
      context.AudioClock = packet->pts * av_q2d(context.AudioStream->time_base);
    if (lav::avcodec_send_packet(decoder, packet) < 0)
      FFLogger().Log(context.Player, llVerbose, "avcodec_decode_audio2() failed");
  }
}

void FeedWaveRing(TStreamContext& context, const uint8_t* bytes, size_t length) {
  const int16_t* samples = reinterpret_cast<const int16_t*>(bytes);
  for (size_t i = 0; i < length / 2; ++i) {
    context.WaveRing[static_cast<size_t>(context.WaveIndex)] = samples[i];
    context.WaveIndex = (context.WaveIndex + 1) % TStreamContext::kWaveRingSize;
  }
}

void PublishTake(TStreamContext& context, const TAudioTake& take) {
  std::lock_guard lock(context.AudioTakeMutex);
  context.AudioTake = take;
}

// The clock stops where the device's sound has reached, in one step against a seek setting it meanwhile.
void StopClock(TStreamContext& context) {
  std::lock_guard lock(context.AudioTakeMutex);
  const double now = Now();
  context.AudioTake = {ClockReached(context.AudioTake, now), now, 0, false};
}

bool WaitsForPicture(TStreamContext& context) {
  int waited = context.SoundWaitSerial;
  if (waited == 0) return false;
  if (Now() - context.SoundWaitSince < kPictureWait) return true;
  // A picture that takes this long is not waited for; a later seek's wait stays.
  context.SoundWaitSerial.compare_exchange_strong(waited, 0);
  return false;
}

void AudioCallback(void* userData, Uint8* stream, int length) {
  TStreamContext& context = *static_cast<TStreamContext*>(userData);
  const double bytesPerSecond = 2.0 * std::max(1, context.AudioChannels) * std::max(1, context.AudioRate);
  if (context.Paused || WaitsForPicture(context)) {
    // The clock stands while paused: nothing of the current block is used up, and what the device still
    // holds plays out.
    std::memset(stream, 0, static_cast<size_t>(length));
    StopClock(context);
    return;
  }
  // The clock of the first sample handed over now, taken when it is: a block decoded in this call may start
  // after a seek. Silence put in for want of samples adds no time.
  double startClock = NAN;
  int soundBytes = 0;
  TFramePtr frame(lav::av_frame_alloc());
  while (length > 0) {
    if (context.AudioBufferIndex >= context.AudioBuffer.size()) {
      if (context.AbortRequest) {
        std::memset(stream, 0, static_cast<size_t>(length));
        break;
      }
      context.AudioSilence = !frame || !DecodeBlock(context, frame.get());
      if (context.AudioSilence) {
        context.AudioBuffer.assign(kSilenceBytes, 0);
        context.AudioBufferIndex = 0;
      } else if (context.ShowMode) {
        FeedWaveRing(context, context.AudioBuffer.data(), context.AudioBuffer.size());
      }
    }
    const size_t count = std::min(context.AudioBuffer.size() - context.AudioBufferIndex, static_cast<size_t>(length));
    const uint8_t* source = context.AudioBuffer.data() + context.AudioBufferIndex;
    if (std::isnan(startClock) && !context.AudioSilence)
      startClock = context.AudioClock -
                   static_cast<double>(context.AudioBuffer.size() - context.AudioBufferIndex) / bytesPerSecond;
    std::memset(stream, 0, count);
    if (!context.Player->Mute)
      lav::SDL_MixAudioFormat(stream, source, AUDIO_S16SYS, static_cast<Uint32>(count),
                              std::clamp(context.Player->AudioVolume.load(), 0, SDL_MIX_MAXVOLUME));
    if (!context.AudioSilence) soundBytes += static_cast<int>(count);
    context.AudioBufferIndex += count;
    stream += count;
    length -= static_cast<int>(count);
  }
  context.AudioUnplayed = context.AudioSilence ? 0 : context.AudioBuffer.size() - context.AudioBufferIndex;
  // The device starts on this take when the call returns (decoding above may have taken a while), after
  // the sound it still holds from before.
  const double handed = soundBytes / bytesPerSecond;
  if (std::isnan(startClock)) startClock = context.AudioClock;
  PublishTake(context, {startClock - context.AudioLatency, Now(), context.AudioLatency + handed, soundBytes > 0});
  // Everything handed over before has been played once a call finds nothing more to play at the end.
  if (soundBytes == 0 && context.EndReached) context.AudioDrainedSerial = context.AudioDecoderSerial;
}

}  // namespace

bool OpenAudioOutput(TStreamContext& context, std::string& error) {
  const AVCodecContext* decoder = context.AudioDecoder.get();
  context.AudioRate = decoder->sample_rate;
  context.AudioChannels = decoder->ch_layout.nb_channels == 1 ? 1 : 2;
  if (context.AudioRate <= 0) {
    error = "no sample rate";
    return false;
  }
  TAudioPathFormat source;
  source.SampleRate = decoder->sample_rate;
  source.SampleFormat = decoder->sample_fmt;
  source.Layout = decoder->ch_layout.nb_channels > 0 ? TChannelLayout(decoder->ch_layout)
                                                     : TChannelLayout::Default(context.AudioChannels);
  try {
    OpenConverter(context, source);
  } catch (const std::exception& failure) {
    error = failure.what();
    return false;
  }

  // A sound card plays a buffer it holds while the callback fills the next; the drivers without a card
  // (dummy, disk) hold none. Set before the device's thread starts.
  const char* driver = lav::SDL_GetCurrentAudioDriver();
  const bool holdsBuffer = !driver || (std::strcmp(driver, "dummy") != 0 && std::strcmp(driver, "disk") != 0);
  context.AudioLatency = holdsBuffer ? kDeviceSamples / static_cast<double>(context.AudioRate) : 0;

  SDL_AudioSpec wanted{}, obtained{};
  wanted.freq = context.AudioRate;
  wanted.format = AUDIO_S16SYS;
  wanted.channels = static_cast<Uint8>(context.AudioChannels);
  wanted.samples = kDeviceSamples;
  wanted.callback = AudioCallback;
  wanted.userdata = &context;
  context.AudioDevice = lav::SDL_OpenAudioDevice(nullptr, 0, &wanted, &obtained, 0);
  if (context.AudioDevice == 0) {
    error = lav::SDL_GetError();
    context.AudioConverter.Close();
    return false;
  }
  lav::SDL_PauseAudioDevice(context.AudioDevice, 0);
  return true;
}

void SetAudioClock(TStreamContext& context, double clock) { PublishTake(context, {clock, Now(), 0, false}); }

void CloseAudioOutput(TStreamContext& context) {
  // Closing waits for a running callback, so nothing of the context is touched afterwards.
  if (context.AudioDevice) lav::SDL_CloseAudioDevice(context.AudioDevice);
  context.AudioDevice = 0;
  context.AudioConverter.Close();
}

}  // namespace player
