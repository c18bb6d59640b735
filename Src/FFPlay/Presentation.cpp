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
// Seconds: a sound clock further from a picture than this is catching up after a seek (or stalled), and the
// frame timer paces the pictures meanwhile.
constexpr double kSoundJudgesWithin = 1.0;
constexpr double kLatePicture = 0.02;  // seconds after its time a shown picture counts as late
// Seconds a picture may be shown after its time though its successor is due too: the eye sees it, and the
// sound is not left behind by more than this.
constexpr double kShowLateWithin = 0.04;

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
    const int64_t elapsed = static_cast<int64_t>((Now() - LastAudioTake(context).Time) * 1e6);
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

TAudioTake LastAudioTake(TStreamContext& context) {
  std::lock_guard lock(context.AudioTakeMutex);
  return context.AudioTake;
}

double ClockReached(const TAudioTake& take, double now) {
  // Between the device's calls the clock runs on with the sound being played, up to what it was handed.
  return take.Heard + std::clamp(now - take.Time, 0.0, take.Span);
}

double AudioClock(TStreamContext& context) { return ClockReached(LastAudioTake(context), Now()); }

double VideoClock(TStreamContext& context) {
  if (context.Paused) return context.VideoCurrentPTS;
  if (context.VideoCurrentPTSDrift != 0) return Now() + context.VideoCurrentPTSDrift;
  return ContainerStartSeconds(context);
}

double MasterClock(TStreamContext& context) {
  return context.AudioStream ? AudioClock(context) : VideoClock(context);
}

double TargetTime(TStreamContext& context, double pts) {
  // The first picture after a flush is due when it is ready, not when the decoder started on it.
  if (context.FrameLastPTS == static_cast<double>(AV_NOPTS_VALUE))
    context.FrameTimer = std::max(context.FrameTimer, Now());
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

namespace {

// When a picture is due on the system clock. While the sound plays, the picture waits for the sound clock to
// reach its time: its target clock was set when it was queued, up to two pictures earlier, and the sound
// clock moves in the device's takes, which come late on a busy machine.
// sound: the file has an audio stream (the refresh thread knows it from the start).
double DueTime(TStreamContext& context, const TQueuedPicture& picture, double now, bool sound) {
  if (!sound || context.Paused) return picture.TargetClock;
  const TAudioTake take = LastAudioTake(context);
  if (!take.Sound) return picture.TargetClock;
  const double lead = picture.PTS - ClockReached(take, now);
  return std::fabs(lead) < kSoundJudgesWithin ? now + lead : picture.TargetClock;
}

// Moves the frame timer and the queued pictures' targets so that the head picture's target is its due
// time: the pictures after it, and the frame timer should the sound stop, keep the sound's pace.
void Retime(TStreamContext& context, double due) {
  const double shift = due - context.Pictures[context.PictureRead].TargetClock;
  if (shift == 0) return;
  for (int i = 0; i < context.PictureSize; ++i)
    context.Pictures[(context.PictureRead + i) % TStreamContext::kPictureQueueSize].TargetClock += shift;
  context.FrameTimer += shift;
}

void RemoveHead(TStreamContext& context) {
  lav::av_frame_unref(context.Pictures[context.PictureRead].Frame.get());
  context.PictureRead = (context.PictureRead + 1) % TStreamContext::kPictureQueueSize;
  --context.PictureSize;
  context.PictureChanged.notify_all();
}

// Step 1 of a refresh under the queue's lock: drops the pictures whose time has passed; the picture to show,
// or null when none is due. removed tells whether a picture was dropped.
TQueuedPicture* TakeDuePicture(TStreamContext& context, bool redisplay, bool& removed, bool& due) {
  TCustomPlayer& player = *context.Player;
  for (;;) {
    std::unique_lock lock(context.PictureMutex);
    if (context.PictureSize == 0) return nullptr;
    TQueuedPicture& picture = context.Pictures[context.PictureRead];
    if (picture.Serial != context.VideoQueue.Serial()) {
      // Decoded before a seek: never shown, and no measure of the display keeping up.
      RemoveHead(context);
      removed = true;
      continue;
    }
    const double now = Now();
    const double dueTime = DueTime(context, picture, now, context.AudioStream != nullptr);
    if (now < dueTime) {
      due = false;
      return nullptr;
    }
    Retime(context, dueTime);
    context.VideoCurrentPTS = picture.PTS;
    context.VideoCurrentPTSDrift = picture.PTS - now;
    context.VideoCurrentPosition = picture.Position;
    // The next picture's own due time: pictures queued while the video was behind share one target, and by
    // targets alone a picture a little late would count as later than its successor.
    const bool nextReady = context.PictureSize >= 2;
    const double nextTarget =
        nextReady ? DueTime(context, context.Pictures[(context.PictureRead + 1) % TStreamContext::kPictureQueueSize],
                            now, context.AudioStream != nullptr)
                  : picture.TargetClock + context.VideoClock - picture.PTS;
    if (now > nextTarget && !context.IsCapture) {
      // Decoding thins out pictures only when it falls behind: with the successor ready, the display was late.
      if (!nextReady) context.SkipFactor = context.SkipFactor * 1.05;
      if ((nextReady && now > dueTime + kShowLateWithin) || now > nextTarget + 0.5) {
        player.CountPicture(false, false);
        RemoveHead(context);
        removed = true;
        continue;
      }
    } else if (context.SkipFactor > 1) {
      // A picture on time takes back a step of thinning, so that a few late ones do not thin the rest.
      context.SkipFactor = std::max(1.0, context.SkipFactor / 1.05);
    }
    if (!redisplay) player.CountPicture(true, now > picture.TargetClock + kLatePicture);
    return &picture;
  }
}

// Seconds until the head picture is due, at most the polling period.
double UntilNextPicture(TStreamContext& context, bool sound, double period) {
  std::lock_guard lock(context.PictureMutex);
  if (context.PictureSize == 0) return period;
  const double now = Now();
  return std::clamp(DueTime(context, context.Pictures[context.PictureRead], now, sound) - now, 0.0, period);
}

}  // namespace

void Refresh(TStreamContext& context, bool redisplay) {
  TCustomPlayer& player = *context.Player;
  bool removed = false;
  if (context.VideoStream) {
    bool due = true;
    TQueuedPicture* shown = TakeDuePicture(context, redisplay, removed, due);
    if (!due) return;  // the head picture's time has not come: no position update
    if (!shown && redisplay) Display(context);
    if (shown) {
      // The shown picture moves out of the queue into ShownFrame; a redisplay leaves it queued.
      if (!context.ShownFrame) context.ShownFrame.reset(lav::av_frame_alloc());
      lav::av_frame_unref(context.ShownFrame.get());
      lav::av_frame_ref(context.ShownFrame.get(), shown->Frame.get());
      BlendSubtitles(context, context.ShownFrame.get(), shown->PTS);
      Display(context);
      if (!redisplay) {
        std::lock_guard lock(context.PictureMutex);
        RemoveHead(context);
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
  const bool sound = context.AudioStream != nullptr;
  const bool wave = sound && context.ShowMode;
  const double period = wave ? 0.02 : 0.005;
  while (!context.AbortRequest) {
    if (!context.RefreshPending.exchange(true)) context.Player->PushDisplayEvent(deRefresh);
    // Polling wakes at the next picture's time rather than up to a period after it; at least a
    // millisecond passes, for the display to take the picture just announced.
    const double wait = wave ? period : std::max(UntilNextPicture(context, sound, period), 0.001);
    std::this_thread::sleep_for(std::chrono::duration<double>(wait));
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
