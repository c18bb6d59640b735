/*
 * Runs one opened file at a time. Open checks the libraries, starts SDL audio when it can, and
 * gets a stream context from player::StartStream. It then publishes that context in context_ under
 * playerMutex_ and starts two worker threads. The play thread handles display events under
 * playerMutex_ until a quit closes the stream; the event thread delivers queued position and state
 * events, on the main thread when TriggerEventInMainThread is set. live_ mirrors context_ as an
 * atomic pointer so other threads read the stream's flags without the mutex, and Stop pushes quit
 * requests, closes the stream itself if the loop does not, then joins both threads.
 */
#include "FFPlay/CustomPlayer.h"

#include "FFPlay/Pipeline.h"
#include "FFmpegLoader/FFmpegLoader.h"
#include "FFmpegLogger/FFLogger.h"
#include "Platform/Format.h"
#include "Platform/MainThread.h"
#include "Platform/WorkerThread.h"

#include <cmath>
#include <cstdlib>
#include <thread>

namespace {
using namespace std::chrono_literals;

constexpr int64_t kPositionStep = 10000;  // microseconds: closer positions are not reported again

// Short tries rather than a timed lock: the timed wait's clock variant is not seen by ThreadSanitizer.
bool TryLockFor(std::unique_lock<std::mutex>& lock, std::chrono::milliseconds time) {
  // Polls against a steady-clock deadline about once a millisecond: true means the lock is held,
  // false means the time ran out with it unlocked.
  const auto end = std::chrono::steady_clock::now() + time;
  while (!lock.try_lock()) {
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

// SDL's audio back ends of this platform for the driver choices; the default leaves SDL's own choice (or
// what the environment already asks for) alone.
const char* AudioDriverName(TAudioDriver driver) {
  // A null result makes Open leave SDL_AUDIODRIVER untouched.
  switch (driver) {
    case adDirectSound: return "pulseaudio";
    case adWaveOut: return "alsa";
    default: return nullptr;
  }
}
}  // namespace

TCustomPlayer::TCustomPlayer() = default;

TCustomPlayer::~TCustomPlayer() {
  // With OnState cleared, the play thread's final psStop is posted as pekQuit, which ends the
  // event thread without calling into the owner being destroyed.
  OnPosition = nullptr;
  OnState = nullptr;
  OnHook = nullptr;
  Stop(true);
  bitmapConverter_.Reset();
  hookConverter_.Reset();
}

bool TCustomPlayer::MediaLibrariesLoaded() const { return FFLoader().AreLoaded(kPlayerLibraries); }

bool TCustomPlayer::LoadMediaLibraries(const std::string& folder) {
  TFFmpegLoader& loader = FFLoader();
  // Already loaded: the folder is not changed and nothing is reloaded.
  if (loader.AreLoaded(kPlayerLibraries)) return true;
  loader.SetLibraryFolder(folder);
  if (loader.Load(kPlayerLibraries)) return true;
  lastError_ = loader.LastError();
  return false;
}

// With store false the text is only logged and lastError_ keeps its earlier value.
void TCustomPlayer::ReportFailure(const std::string& text, bool store) {
  FFLogger().Log(this, llError, text);
  if (store) lastError_ = text;
}

bool TCustomPlayer::Open(const std::string& fileName, TVideoSurface* surface, bool startPaused) {
  if (!MediaLibrariesLoaded()) {
    ReportFailure("libav or libsdl not loaded.", true);
    return false;
  }
  // The previous file's threads are joined before any field below is reset.
  Stop(true);
  lastError_.clear();
  // Overwrites any SDL_AUDIODRIVER value, and is set before SDL_InitSubSystem so SDL reads it.
  if (const char* driver = AudioDriverName(AudioDriver)) setenv("SDL_AUDIODRIVER", driver, 1);

  // Audio is optional: without a device the player shows pictures and keeps time by the system clock.
  if (lav::SDL_InitSubSystem(SDL_INIT_AUDIO | SDL_INIT_TIMER) == 0) {
    sdlStarted_ = true;
    if (const char* name = lav::SDL_GetCurrentAudioDriver())
      FFLogger().LogFmt(this, llDebug, "using audio driver: %s\n", name);
  } else {
    // sdlStarted_ stays false here, so no later path quits a subsystem that was never started.
    ReportFailure(Format("Could not initialize SDL with ScreenHandle(%u): %s", 0u, lav::SDL_GetError()), false);
  }
  if (DisableDisplay) DisableVideo = true;

  events_.Clear();
  displayEvents_.Clear();
  // The statistics count the pictures of this file only.
  shown_ = dropped_ = late_ = thinned_ = 0;
  surface_ = DisableDisplay ? nullptr : surface;
  // Before the stream starts: its decoding thread runs the hook, and with it the hook's converter, at once.
  hookConverter_.Reset();
  bitmapConverter_.Reset();
  std::unique_ptr<TStreamContext> context = player::StartStream(*this, fileName, startPaused);
  if (!context) {
    // Undoes the SDL start and the surface so a failed Open leaves nothing running.
    if (sdlStarted_) lav::SDL_QuitSubSystem(SDL_INIT_AUDIO | SDL_INIT_TIMER);
    sdlStarted_ = false;
    surface_ = nullptr;
    return false;
  }
  fileName_ = fileName;
  TStreamContext& opened = *context;
  probe_.AttachContext(opened.Format);

  if (OnFileOpen) {
    // 0 for an image sequence, -1 when the length is unknown, else the stream's duration in
    // microseconds; width and height are -1 without video.
    const int64_t duration = opened.IsImageSequence ? 0 : opened.Duration == AV_NOPTS_VALUE ? -1 : opened.Duration;
    const int width = opened.VideoStream ? opened.VideoStream->codecpar->width : -1;
    const int height = opened.VideoStream ? opened.VideoStream->codecpar->height : -1;
    // The owner may change the screen size through the references; the values are written back
    // once the handler has returned, also when it ran on the main thread.
    int screenWidth = ScreenWidth, screenHeight = ScreenHeight;
    const auto fire = [&] { OnFileOpen(this, duration, width, height, screenWidth, screenHeight); };
    if (TriggerEventInMainThread)
      Synchronize(fire);
    else
      fire();
    ScreenWidth = screenWidth;
    ScreenHeight = screenHeight;
  }
  // A size still zero after the handler is taken from the surface's client area.
  if (surface_ && (ScreenWidth == 0 || ScreenHeight == 0)) {
    int width = 0, height = 0;
    surface_->ClientSize(width, height);
    ScreenWidth = width;
    ScreenHeight = height;
  }
  {
    std::lock_guard lock(playerMutex_);
    // Published under playerMutex_ so the display loop never sees a half-set context; live_ serves
    // readers that do not lock.
    context_ = std::move(context);
    live_ = context_.get();
    OpenDisplay(false);
  }
  // Reset before the play thread starts, so Stop's wait is for this thread and not for the last
  // one.
  playThreadDone_.ResetEvent();
  eventThread_ = std::make_unique<TWorkerThread>([this] { EventThreadBody(); });
  eventThread_->Start();
  playThread_ = std::make_unique<TWorkerThread>([this] { PlayThreadBody(); });
  playThread_->Start();
  return true;
}

void TCustomPlayer::OpenDisplay(bool force) {
  TStreamContext* context = context_.get();
  if (!context) return;
  int width = ScreenWidth, height = ScreenHeight;
  if (width <= 0 || height <= 0) {
    const bool video = context->VideoStream && context->VideoStream->codecpar->width > 0;
    // Without a set screen size the picture size is made even, for example 1921x1081 becomes
    // 1920x1080, and without video 640x480 is used.
    width = video ? context->VideoStream->codecpar->width & ~1 : 640;
    height = video ? context->VideoStream->codecpar->height & ~1 : 480;
  }
  // Unless forced, an unchanged size leaves the context as it is.
  if (!force && context->DisplayWidth == width && context->DisplayHeight == height) return;
  context->DisplayWidth = width;
  context->DisplayHeight = height;
}

void TCustomPlayer::PlayThreadBody() {
  // psPlay comes before the loop and psStop after it, whether the loop quit or threw; the done
  // event is set last, so Stop sees it only once psStop is queued.
  PostState(psPlay);
  try {
    RunDisplayLoop();
  } catch (const std::exception& error) {
    FFLogger().Log(this, llFatal, std::string("PlayThread Exception: ") + error.what());
    // After a failure the stream is closed here under the lock, so Stop finds context_ gone.
    std::lock_guard lock(playerMutex_);
    CloseStreamContext();
  }
  PostState(psStop);
  playThreadDone_.SetEvent();
}

void TCustomPlayer::RunDisplayLoop() {
  for (;;) {
    const TDisplayEvent event = displayEvents_.Wait();
    // The lock is taken only after an event has arrived, never while waiting; a missing context
    // ends the loop.
    std::lock_guard lock(playerMutex_);
    TStreamContext* context = context_.get();
    if (!context) return;
    switch (event.Type) {
      case deQuit:
      case deQuitRequest:
        CloseStreamContext();
        return;
      case deResize:
        ScreenWidth = event.Width;
        ScreenHeight = event.Height;
        context->DisplayWidth = event.Width;
        context->DisplayHeight = event.Height;
        // A paused stream is redrawn here by a forced refresh.
        if (context->Paused) player::Refresh(*context, true);
        break;
      case deExpose:
        if (context->Paused)
          player::Refresh(*context, true);
        else
          player::Display(*context);
        break;
      case deAllocPicture:
        OpenDisplay(false);
        break;
      case deRefresh:
        player::Refresh(*context, false);
        context->RefreshPending = false;
        break;
      case deReopenDisplay:
        OpenDisplay(true);
        player::Display(*context);
        break;
      default:
        break;
    }
  }
}

void TCustomPlayer::CloseStreamContext() {
  // Closing twice is a no-op; live_ is cleared before the context is freed.
  if (!context_) return;
  probe_.CloseFile();
  player::CloseStream(*context_);
  live_ = nullptr;
  context_.reset();
  ResetState();
  // The SDL subsystem is quit only when Open started it.
  if (sdlStarted_) lav::SDL_QuitSubSystem(SDL_INIT_AUDIO | SDL_INIT_TIMER);
  sdlStarted_ = false;
}

void TCustomPlayer::ResetState() {
  surface_ = nullptr;
  {
    std::lock_guard lock(positionMutex_);
    lastReported_ = AV_NOPTS_VALUE;
  }
  currentPosition_ = -1;
  // Leaves the seek state finished, so TogglePause's wait on SeekDone returns at once after a
  // close.
  SeekDone.SetEvent();
  Seeking = false;
}

void TCustomPlayer::Stop(bool wait) {
  if (live_.load()) {
    // A paused stream is unpaused before the quit request is queued.
    if (live_.load()->Paused) TogglePause();
    PushDisplayEvent(deQuitRequest);
    if (wait) {
      int counter = 1;
      // Each round waits up to 100 ms for the play thread. counter starts at 1: rounds 2 to 10
      // push the quit again, rounds 11 to 20 push it only while no read is in progress, and
      // otherwise the stream is closed here. A round that cannot take the lock counts nothing.
      while (!WaitServing([this] { return playThreadDone_.IsSet(); }, 100ms)) {
        if (!live_.load()) break;
        std::unique_lock lock(playerMutex_, std::defer_lock);
        if (!TryLockFor(lock, 100ms)) continue;
        if (!context_) break;
        ++counter;
        if (counter <= 10 || (counter <= 20 && !context_->ReadInProgress)) {
          PushDisplayEvent(deQuitRequest);
          continue;
        }
        CloseStreamContext();
        break;
      }
    }
  }
  // Without wait only the quit is queued, and the threads are not joined.
  if (!wait) return;
  // The threads end by themselves once the stream is gone; here they are joined so nothing outlives a stop.
  if (playThread_) {
    WaitServing([this] { return playThreadDone_.IsSet(); });
    playThread_->WaitFor();
    playThread_.reset();
  }
  if (eventThread_) {
    // A handler calling Stop on the event thread would otherwise join itself; eventThread_ is then
    // left for a later Stop.
    if (eventThread_->ThreadId() == CurrentThreadId()) return;  // a handler stopping its own delivery
    eventThread_->WaitFor();
    eventThread_.reset();
  }
}

void TCustomPlayer::TogglePause() {
  // Waits at most 250 ms for a pending seek or, when pausing video, for a picture, then sets the
  // event so nothing stays blocked on it.
  if (!SeekDone.WaitFor(250ms)) SeekDone.SetEvent();
  TStreamContext* context = live_.load();
  if (!context) return;
  if (!context->Paused && context->VideoStream && !FrameReady.WaitFor(250ms)) FrameReady.SetEvent();
  std::lock_guard lock(playerMutex_);
  if (context_) player::TogglePause(*context_);
}

void TCustomPlayer::Pause() {
  TStreamContext* context = live_.load();
  if (!context || context->Paused) return;
  TogglePause();
  PostState(psPause);
}

void TCustomPlayer::Resume() {
  TStreamContext* context = live_.load();
  if (!context || !context->Paused) return;
  TogglePause();
  PostState(psResume);
}

void TCustomPlayer::Seek(int64_t target, int flags) {
  TStreamContext* context = live_.load();
  if (!context) return;
  // Clamps to a known duration, then makes the target absolute: with Duration 10 s and StartTime 2
  // s, a 12 s target becomes 10 s, then 12,000,000 microseconds.
  if (context->Duration != AV_NOPTS_VALUE && context->Duration > 0 && target > context->Duration)
    target = context->Duration;
  if (context->StartTime != AV_NOPTS_VALUE) target += context->StartTime;
  std::lock_guard lock(context->SeekMutex);
  // A seek still pending makes this one ignored; SeekRequest is set last, under SeekMutex, after
  // the fields it announces.
  if (context->SeekRequest) return;
  Seeking = true;
  context->SeekTarget = target;
  context->SeekRelative = target <= 0 ? 1 : 0;
  context->SeekFlags = flags;
  SeekDone.ResetEvent();
  context->SeekRequest = true;
}

TBitmap* TCustomPlayer::FrameBitmap(int64_t* pts) {
  if (pts) *pts = -1;
  std::unique_lock lock(playerMutex_, std::defer_lock);
  // Polls the player lock through WaitServing; the lock is released when the function returns.
  WaitServing([&lock] { return lock.try_lock(); });
  TStreamContext* context = context_.get();
  if (!context || !context->VideoStream) {
    emptyBitmap_.SetSize(0, 0);
    return &emptyBitmap_;
  }
  // The picture on screen comes first; without one, the head of the picture queue is read under
  // PictureMutex.
  const AVFrame* picture = context->ShownFrame && context->ShownFrame->data[0] ? context->ShownFrame.get() : nullptr;
  double pictureTime = context->VideoCurrentPTS;
  if (!picture) {
    std::lock_guard queueLock(context->PictureMutex);
    if (context->PictureSize > 0) {
      picture = context->Pictures[context->PictureRead].Frame.get();
      pictureTime = context->Pictures[context->PictureRead].PTS;
    }
  }
  const int width = context->VideoStream->codecpar->width, height = context->VideoStream->codecpar->height;
  // Without a picture, the last converted bitmap is reused when its size matches the stream's,
  // else a black bitmap of that size is returned.
  if (!picture) {
    // No picture yet: black at the stream's size.
    if (!bitmapConverter_.Bitmap() || bitmapConverter_.Bitmap()->Width() != width ||
        bitmapConverter_.Bitmap()->Height() != height) {
      emptyBitmap_.SetSize(width, height);
      return &emptyBitmap_;
    }
    bitmapConverter_.Bitmap()->SetSize(width, height);
    return bitmapConverter_.Bitmap();
  }
  if (!bitmapConverter_.FrameToBitmap(picture, width, height)) {
    emptyBitmap_.SetSize(0, 0);
    return &emptyBitmap_;
  }
  if (pts)
    *pts = std::llround(pictureTime * 1e6) - (context->StartTime == AV_NOPTS_VALUE ? 0 : context->StartTime);
  return bitmapConverter_.Bitmap();
}

int64_t TCustomPlayer::AudioPosition() const {
  const TStreamContext* context = live_.load();
  if (!context || !context->AudioStream) return -1;
  // const_cast because player::AudioClock takes a non-const context.
  return std::llround(player::AudioClock(*const_cast<TStreamContext*>(context)) * 1e6) -
         (context->StartTime == AV_NOPTS_VALUE ? 0 : context->StartTime);
}

void TCustomPlayer::Resize(int width, int height) { PushDisplayEvent(deResize, width, height); }

void TCustomPlayer::SetAspectRatioValue(float value) {
  // exchange stores the new value at once; only a change, and only with a live file, reopens the
  // display.
  if (aspectRatio_.exchange(value) == value) return;
  if (live_.load()) PushDisplayEvent(deReopenDisplay);
}

void TCustomPlayer::PostState(TPlayState state) {
  // Without OnState only psStop is posted, as pekQuit, so that the event thread still ends.
  if (OnState)
    events_.Post({pekState, state, 0});
  else if (state == psStop)
    events_.Post({pekQuit, state, 0});
}

void TCustomPlayer::PostPosition(int64_t position) {
  if (OnPosition) events_.Post({pekPosition, psPlay, position});
}

void TCustomPlayer::EventThreadBody() {
  for (;;) {
    std::optional<TPlayerEvent> event = events_.Take();
    // An empty queue waits for the not-empty event, then takes again.
    if (!event) {
      events_.NotEmpty().WaitFor();
      continue;
    }
    if (event->Kind == pekQuit) return;
    const auto deliver = [&] {
      // The handlers are checked again at delivery, since the destructor may clear them in the
      // meantime.
      if (event->Kind == pekPosition && OnPosition) OnPosition(this, event->Position);
      if (event->Kind == pekState && OnState) OnState(this, event->State);
    };
    try {
      if (TriggerEventInMainThread)
        Synchronize(deliver);
      else
        deliver();
    } catch (const std::exception& error) {
      FFLogger().Log(this, llError, error.what());
    }
    // The thread ends on pekQuit or after delivering psStop.
    if (event->Kind == pekState && event->State == psStop) return;
  }
}

void TCustomPlayer::RunHook(AVFrame* frame, double pts) {
  if (!Hook || !OnHook) return;
  // The frame is turned into a bitmap, the handler draws on it under the canvas lock, and the
  // bitmap is written back into the frame; if the handler throws, the frame keeps its pictures.
  if (!hookConverter_.FrameToBitmap(frame)) {
    FFLogger().Log(this, llError, "Cannot initialize the toRGB conversion context");
    return;
  }
  TBitmap* bitmap = hookConverter_.Bitmap();
  const TStreamContext* context = live_.load();
  const int64_t start = context && context->StartTime != AV_NOPTS_VALUE ? context->StartTime : 0;
  {
    std::lock_guard canvas(bitmap->Canvas());
    try {
      OnHook(this, bitmap, std::llround(pts * 1e6) - start);
    } catch (const std::exception& error) {
      FFLogger().Log(this, llError, std::string("Error occurs OnHook: ") + error.what());
      return;
    }
  }
  if (!hookConverter_.BitmapToFrame(frame))
    FFLogger().Log(this, llError, "Cannot initialize the fromRGB conversion context");
}

void TCustomPlayer::UpdatePosition(TStreamContext& context) {
  if (context.IsImageSequence) return;
  std::lock_guard lock(positionMutex_);
  double clock;
  bool picturesLeft;
  {
    // Reading the clock and the queue count under one lock keeps them consistent with the display.
    std::lock_guard pictures(context.PictureMutex);  // the display sets the video clock under it
    clock = context.VideoStream ? player::VideoClock(context) : player::AudioClock(context);
    picturesLeft = context.PictureSize > 0;
  }
  const int64_t start = context.StartTime == AV_NOPTS_VALUE ? 0 : context.StartTime;
  int64_t position = std::llround(clock * 1e6) - start;
  const int64_t duration = context.Duration == AV_NOPTS_VALUE ? 0 : context.Duration;
  // Audio only: a position past the sound's own length but short of the file's is moved to the
  // file's end.
  if (!context.VideoStream && context.AudioDuration > 0 && position >= context.AudioDuration && position < duration)
    position = duration;
  currentPosition_ = position;
  if (duration > 0 && position >= duration) {
    // Overshooting the duration sets lastReported_ to 0, so the clamped end position differs by
    // more than the step and is reported.
    if (position != duration) lastReported_ = 0;
    position = duration;
  }
  // The end waits for the last picture to go up, or without video for the device to have played the last
  // samples: an owner that rewinds at the end would otherwise lose them.
  const bool ended = !context.IsCapture && context.EndReached &&
                     (context.VideoStream ? context.VideoDrained && !picturesLeft
                                          : context.AudioDrainedSerial == context.AudioQueue.Serial() ||
                                                !context.AudioDevice);
  // The end's position is reported even when it is close to the last one, so owners see where it ended.
  const bool finalPosition = ended && !context.EndReported && position != lastReported_;
  // With the last report at 1,000,000, a position of 1,008,000 is not posted, but 1,011,000 is.
  if (lastReported_ == AV_NOPTS_VALUE || std::llabs(position - lastReported_) > kPositionStep || finalPosition) {
    PostPosition(position);
    lastReported_ = position;
  }
  if (ended && !context.EndReported) {
    if (context.VideoStream) context.EndReported = true;
    // psEnd follows the final position report, queued after it on the same event queue.
    PostState(psEnd);
  }
}
