#include "FFPlay/CustomPlayer.h"
#include "FFPlay/Pipeline.h"
#include "Platform/Bitmap.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

namespace player {

namespace {

constexpr double kNoSyncThreshold = 10.0;  // seconds: beyond this the clocks are not compared at all

double ContainerStartSeconds(const TStreamContext& context) {
  return context.StartTime == AV_NOPTS_VALUE ? 0 : context.StartTime / 1e6;
}

TDisplayRect PictureRect(const TCustomPlayer& player, const AVFrame& frame, int areaWidth, int areaHeight) {
  double aspect = player.AspectRatio();
  const auto streamAspect = [&] {
    const double sampleAspect =
        frame.sample_aspect_ratio.num > 0 && frame.sample_aspect_ratio.den > 0 ? av_q2d(frame.sample_aspect_ratio) : 1;
    return frame.width * sampleAspect / std::max(1, frame.height);
  };
  if (aspect == 0 || (aspect < 0 && (areaWidth <= 0 || areaHeight <= 0)))
    aspect = streamAspect();
  else if (aspect < 0)
    aspect = static_cast<double>(areaWidth) / areaHeight;
  TDisplayRect rect;
  rect.Height = areaHeight;
  rect.Width = static_cast<int>(std::lround(rect.Height * aspect)) & ~1;
  if (rect.Width > areaWidth) {
    rect.Width = areaWidth;
    rect.Height = static_cast<int>(std::lround(rect.Width / aspect)) & ~1;
  }
  rect.Left = (areaWidth - rect.Width) / 2;
  rect.Top = (areaHeight - rect.Height) / 2;
  return rect;
}

// Mixes the oldest due subpicture into the picture's planes (the picture is made writable first).
void BlendSubtitles(TStreamContext& context, AVFrame* frame, double pts);

void ShowPicture(TStreamContext& context) {
  TCustomPlayer& player = *context.Player;
  TVideoSurface* surface = player.Surface();
  AVFrame* frame = context.ShownFrame.get();
  if (!surface || !frame) return;
  TYuvPicture picture;
  picture.Width = frame->width;
  picture.Height = frame->height;
  for (int plane = 0; plane < 3; ++plane) {
    picture.Planes[plane] = frame->data[plane];
    picture.Pitches[plane] = frame->linesize[plane];
  }
  picture.PTS = std::llround(context.VideoCurrentPTS * 1e6) -
                (context.StartTime == AV_NOPTS_VALUE ? 0 : context.StartTime);
  surface->ShowPicture(picture, PictureRect(player, *frame, context.DisplayWidth, context.DisplayHeight),
                       context.DisplayWidth, context.DisplayHeight);
}

void ShowWaveForm(TStreamContext& context) {
  TVideoSurface* surface = context.Player->Surface();
  if (!surface || context.DisplayWidth <= 0 || context.DisplayHeight <= 0 || context.AudioChannels <= 0) return;
  const int width = context.DisplayWidth, height = context.DisplayHeight, channels = context.AudioChannels;
  const int ringSize = TStreamContext::kWaveRingSize;
  const auto wrap = [ringSize](int index) { return ((index % ringSize) + ringSize) % ringSize; };

  // The audio thread writes the ring: it waits while the picture is drawn from it.
  lav::SDL_LockAudioDevice(context.AudioDevice);
  struct TUnlock {
    uint32_t Device;
    ~TUnlock() { lav::SDL_UnlockAudioDevice(Device); }
  } unlock{context.AudioDevice};
  int start = context.LastTriggerIndex;
  if (!context.Paused) {
    // Start where the sound now heard was written, then settle on a rising edge so the wave stands still.
    const int bytesPerFrame = 2 * channels;
    int delay = static_cast<int>(context.AudioUnplayed.load() / bytesPerFrame);
    const int64_t elapsed = static_cast<int64_t>(Now() * 1e6) - context.AudioCallbackTime.load();
    delay -= static_cast<int>(elapsed * context.AudioRate / 1000000);
    delay += 2 * width;
    delay = std::max(delay, width);
    start = wrap(context.WaveIndex - delay * channels);
    int best = start, bestScore = -0x8000;
    for (int i = 0; i < 1000; i += channels) {
      const int index = wrap(start - i);
      const int a = context.WaveRing[static_cast<size_t>(index)];
      const int b = context.WaveRing[static_cast<size_t>(wrap(index + 4 * channels))];
      const int c = context.WaveRing[static_cast<size_t>(wrap(index + 5 * channels))];
      const int d = context.WaveRing[static_cast<size_t>(wrap(index + 9 * channels))];
      const int score = a - d;
      if (b * c < 0 && score > bestScore) {
        bestScore = score;
        best = index;
      }
    }
    start = best;
    context.LastTriggerIndex = start;
  }

  TBitmap bitmap(width, height);
  std::lock_guard canvas(bitmap.Canvas());
  const auto setWhite = [&](int x, int y) {
    if (x < 0 || y < 0 || x >= width || y >= height) return;
    uint8_t* pixel = bitmap.ScanLine(y) + 3 * x;
    pixel[0] = pixel[1] = pixel[2] = 255;
  };
  const int bandHeight = height / channels;
  for (int channel = 0; channel < channels; ++channel) {
    int index = wrap(start + channel);
    const int centre = channel * bandHeight + bandHeight / 2;
    for (int x = 0; x < width; ++x) {
      const int y = (context.WaveRing[static_cast<size_t>(index)] * ((bandHeight * 9) / 20)) >> 15;
      if (y >= 0)
        for (int k = 0; k < y; ++k) setWhite(x, centre + k);
      else
        for (int k = 0; k < -y; ++k) setWhite(x, centre - 1 - k);
      index = wrap(index + channels);
    }
  }
  for (int channel = 1; channel < channels; ++channel)
    for (int x = 0; x < width; ++x) setWhite(x, channel * bandHeight);
  surface->ShowBitmap(bitmap);
}

}  // namespace

double Now() { return lav::av_gettime_relative() / 1e6; }

double AudioClock(TStreamContext& context) {
  // Between the device's calls the clock runs on with the samples being played, up to what it took last.
  const double heard = context.AudioHeard.load();
  if (context.Paused) return heard;
  const int bytesPerSecond = 2 * std::max(1, context.AudioChannels) * std::max(1, context.AudioRate);
  const double elapsed = Now() - context.AudioCallbackTime.load() / 1e6;
  return heard + std::clamp(elapsed, 0.0, static_cast<double>(context.AudioDeviceBytes.load()) / bytesPerSecond);
}

double VideoClock(TStreamContext& context) {
  if (context.Paused) return context.VideoCurrentPTS;
  if (context.VideoCurrentPTSDrift != 0) return Now() + context.VideoCurrentPTSDrift;
  return ContainerStartSeconds(context);
}

double MasterClock(TStreamContext& context) {
  return context.AudioStream ? AudioClock(context) : VideoClock(context);
}

double TargetTime(TStreamContext& context, double pts) {
  double delay = pts - context.FrameLastPTS;
  if (delay <= 0 || delay >= kNoSyncThreshold)
    delay = context.FrameLastDelay;
  else
    context.FrameLastDelay = delay;
  context.FrameLastPTS = pts;
  if (context.AudioStream) {
    const double diff = VideoClock(context) - AudioClock(context);
    if (std::fabs(diff) < kNoSyncThreshold) {
      const double threshold = std::max(delay, 0.01);
      if (diff <= -threshold)
        delay = 0;
      else if (diff >= threshold)
        delay = 2 * delay;
    }
  }
  context.FrameTimer += delay;
  return context.FrameTimer;
}

void Display(TStreamContext& context) {
  if (context.DisplayWidth <= 0 || context.DisplayHeight <= 0) return;
  if (context.AudioStream && context.ShowMode)
    ShowWaveForm(context);
  else
    ShowPicture(context);
}

void Refresh(TStreamContext& context, bool redisplay) {
  TCustomPlayer& player = *context.Player;
  bool removed = false;
  if (context.VideoStream) {
    TQueuedPicture* shown = nullptr;
    for (;;) {
      const bool dropFlag = context.DropStale.load();
      std::unique_lock lock(context.PictureMutex);
      if (context.PictureSize == 0) {
        lock.unlock();
        if (redisplay) Display(context);
        break;
      }
      TQueuedPicture& picture = context.Pictures[context.PictureRead];
      const double now = Now();
      if (now < picture.TargetClock) return;
      context.VideoCurrentPTS = picture.PTS;
      context.VideoCurrentPTSDrift = picture.PTS - now;
      context.VideoCurrentPosition = picture.Position;
      const double nextTarget = context.PictureSize == 2
                                    ? context.Pictures[(context.PictureRead + 1) % 2].TargetClock
                                    : picture.TargetClock + context.VideoClock - picture.PTS;
      if ((now > nextTarget && !context.IsCapture) || dropFlag) {
        context.SkipFactor = context.SkipFactor * 1.05;
        if (context.PictureSize == 2 || now > nextTarget + 0.5 || dropFlag) {
          if (!dropFlag) player.CountPicture(false, false);
          lav::av_frame_unref(picture.Frame.get());
          context.PictureRead = (context.PictureRead + 1) % TStreamContext::kPictureQueueSize;
          --context.PictureSize;
          removed = true;
          context.PictureChanged.notify_all();
          continue;
        }
      }
      shown = &picture;
      if (!redisplay) player.CountPicture(true, now > picture.TargetClock + 0.02);
      break;
    }
    if (shown) {
      // The shown picture moves out of the queue into ShownFrame; a redisplay leaves it queued.
      if (!context.ShownFrame) context.ShownFrame.reset(lav::av_frame_alloc());
      lav::av_frame_unref(context.ShownFrame.get());
      lav::av_frame_ref(context.ShownFrame.get(), shown->Frame.get());
      BlendSubtitles(context, context.ShownFrame.get(), shown->PTS);
      Display(context);
      if (!redisplay) {
        std::lock_guard lock(context.PictureMutex);
        lav::av_frame_unref(shown->Frame.get());
        context.PictureRead = (context.PictureRead + 1) % TStreamContext::kPictureQueueSize;
        --context.PictureSize;
        context.PictureChanged.notify_all();
      }
    }
    if (!removed) player.UpdatePosition(context);
  } else if (context.AudioStream) {
    Display(context);
    player.UpdatePosition(context);
  }
}

void RefreshThreadBody(TStreamContext& context) {
  // Known before this thread starts; the streams themselves go while it still runs.
  const bool wave = context.AudioStream && context.ShowMode;
  while (!context.AbortRequest) {
    if (!context.RefreshPending.exchange(true)) context.Player->PushDisplayEvent(deRefresh);
    std::this_thread::sleep_for(std::chrono::milliseconds(wave ? 20 : 5));
  }
}

void TogglePause(TStreamContext& context) {
  // The video thread reads these clocks under the queue's lock when it times a picture.
  std::lock_guard lock(context.PictureMutex);
  if (context.Paused) {
    context.FrameTimer += Now() + context.VideoCurrentPTSDrift - context.VideoCurrentPTS;
    if (context.ReadPauseReturn != AVERROR(ENOSYS)) context.VideoCurrentPTS = context.VideoCurrentPTSDrift + Now();
    context.VideoCurrentPTSDrift = context.VideoCurrentPTS - Now();
    context.Paused = 0;
  } else {
    context.Paused = 1;
  }
}

namespace {

void BlendSubtitles(TStreamContext& context, AVFrame* frame, double pts) {
  if (!context.SubtitleStream) return;
  std::unique_lock lock(context.SubpictureMutex);
  // Subpictures that ended, or that the next one replaces, go first.
  while (context.SubpictureSize > 0) {
    TQueuedSubpicture& oldest = context.Subpictures[context.SubpictureRead];
    const bool ended = pts > oldest.PTS + oldest.Subtitle.end_display_time / 1000.0;
    bool replaced = false;
    if (context.SubpictureSize > 1) {
      const TQueuedSubpicture& next = context.Subpictures[(context.SubpictureRead + 1) % 4];
      replaced = pts > next.PTS + next.Subtitle.start_display_time / 1000.0;
    }
    if (!ended && !replaced) break;
    lav::avsubtitle_free(&oldest.Subtitle);
    oldest.Used = false;
    context.SubpictureRead = (context.SubpictureRead + 1) % TStreamContext::kSubpictureQueueSize;
    --context.SubpictureSize;
    context.SubpictureChanged.notify_all();
  }
  if (context.SubpictureSize == 0) return;
  const TQueuedSubpicture& due = context.Subpictures[context.SubpictureRead];
  if (due.PTS + due.Subtitle.start_display_time / 1000.0 > pts) return;
  if (lav::av_frame_make_writable(frame) < 0) return;
  for (unsigned r = 0; r < due.Subtitle.num_rects; ++r) {
    const AVSubtitleRect* rect = due.Subtitle.rects[r];
    if (rect->type != SUBTITLE_BITMAP || !rect->data[0] || !rect->data[1]) continue;
    // The palette holds Y, U, V, A per entry (converted by the subtitle thread).
    const uint8_t* palette = rect->data[1];
    const int x0 = std::clamp(rect->x, 0, frame->width), y0 = std::clamp(rect->y, 0, frame->height);
    const int x1 = std::clamp(rect->x + rect->w, 0, frame->width), y1 = std::clamp(rect->y + rect->h, 0, frame->height);
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x) {
        const uint8_t* entry = palette + 4 * rect->data[0][(y - rect->y) * rect->linesize[0] + (x - rect->x)];
        uint8_t& luma = frame->data[0][y * frame->linesize[0] + x];
        luma = static_cast<uint8_t>(((255 - entry[3]) * luma + entry[3] * entry[0]) / 255);
      }
    for (int cy = y0 / 2; cy < (y1 + 1) / 2; ++cy)
      for (int cx = x0 / 2; cx < (x1 + 1) / 2; ++cx) {
        int n = 0, sumU = 0, sumV = 0, sumA = 0;
        for (int dy = 0; dy < 2; ++dy)
          for (int dx = 0; dx < 2; ++dx) {
            const int x = 2 * cx + dx, y = 2 * cy + dy;
            if (x < x0 || x >= x1 || y < y0 || y >= y1) continue;
            const uint8_t* entry = palette + 4 * rect->data[0][(y - rect->y) * rect->linesize[0] + (x - rect->x)];
            sumU += entry[1] * entry[3];
            sumV += entry[2] * entry[3];
            sumA += entry[3];
            ++n;
          }
        if (n == 0 || sumA == 0) continue;
        // Each covered sample weighs by its own alpha; uncovered ones keep the picture.
        const int alpha = sumA >> 2;
        uint8_t& u = frame->data[1][cy * frame->linesize[1] + cx];
        uint8_t& v = frame->data[2][cy * frame->linesize[2] + cx];
        u = static_cast<uint8_t>(((255 - alpha) * u * 255 + alpha * (sumU * 255 / sumA)) / (255 * 255));
        v = static_cast<uint8_t>(((255 - alpha) * v * 255 + alpha * (sumV * 255 / sumA)) / (255 * 255));
      }
  }
}

}  // namespace

}  // namespace player
