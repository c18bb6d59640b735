#pragma once
// The player component: plays one media file into an owner's display surface with sound through SDL, and
// reports file facts, position and state as events.
//
// Threads per opened file: read, video decoding, subtitles, refresh, SDL's audio thread, the display event
// loop (TPlayThread) and the event delivery thread (TEventThread). Events reach the owner on the main
// thread when TriggerEventInMainThread is set; OnHook runs on the video-decoding thread.
#include "FFPlay/DisplayEventQueue.h"
#include "FFPlay/PlayerEventQueue.h"
#include "FFPlay/PlayerTypes.h"
#include "FFmpeg/FrameConverter.h"
#include "Platform/Event.h"
#include "Probe/AVProbe.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

class TWorkerThread;
struct TStreamContext;

class TCustomPlayer {
public:
  using TFileOpenEvent = std::function<void(TCustomPlayer* sender, int64_t duration, int frameWidth,
                                            int frameHeight, int& screenWidth, int& screenHeight)>;
  using TPositionEvent = std::function<void(TCustomPlayer* sender, int64_t pts)>;
  using TPlayStateEvent = std::function<void(TCustomPlayer* sender, TPlayState state)>;
  using THookEvent = std::function<void(TCustomPlayer* sender, TBitmap* bitmap, int64_t pts)>;

  TCustomPlayer();
  virtual ~TCustomPlayer();
  TCustomPlayer(const TCustomPlayer&) = delete;
  TCustomPlayer& operator=(const TCustomPlayer&) = delete;

  static const char* Version() { return "2.3"; }

  bool MediaLibrariesLoaded() const;
  bool LoadMediaLibraries(const std::string& folder);
  // Opens and starts a file; the surface takes the place of a window (null: nothing is drawn).
  bool Open(const std::string& fileName, TVideoSurface* surface, bool startPaused = false);
  void Stop(bool wait);
  void Pause();
  void Resume();
  // target in microseconds from the start of the file; flags are the libraries' seek flags.
  void Seek(int64_t target, int flags = 0);
  // The picture on screen as a 24-bit bitmap owned by the player; pts receives its time or -1.
  TBitmap* FrameBitmap(int64_t* pts = nullptr);
  int64_t CurrentPosition() const { return currentPosition_.load(); }
  // The audio clock in microseconds from the start of the file; -1 without sound playing.
  int64_t AudioPosition() const;
  const std::string& LastErrorMessage() const { return lastError_; }
  TAVProbe& Probe() { return probe_; }
  // What the presentation did with the pictures of the last opened file.
  struct TStatistics {
    int Shown = 0;    // pictures drawn
    int Dropped = 0;  // decoded pictures thinned out before queueing or removed unshown as too late
    int Late = 0;     // pictures drawn more than 20 ms after their time
    int Thinned = 0;  // of Dropped, those thinned out before queueing
  };
  TStatistics Statistics() const { return {shown_.load(), dropped_.load(), late_.load(), thinned_.load()}; }
  void CountPicture(bool shown, bool late) {
    (shown ? shown_ : dropped_).fetch_add(1);
    if (late) late_.fetch_add(1);
  }
  void CountThinnedPicture() {
    dropped_.fetch_add(1);
    thinned_.fetch_add(1);
  }
  // The display area changed size (the owner's resize).
  void Resize(int width, int height);

  // Properties.
  float AspectRatio() const { return aspectRatio_.load(); }
  TAudioDriver AudioDriver = adDefault;
  TVideoDriver VideoDriver = vdDefault;
  std::atomic<int> AudioVolume{128};
  std::atomic<bool> Mute{false};
  bool DisableAudio = false;
  bool DisableVideo = false;
  bool DisableDisplay = false;
  int FrameWidth = 0, FrameHeight = 0;
  std::atomic<int> ScreenWidth{0}, ScreenHeight{0};
  std::atomic<bool> Hook{false};
  bool TriggerEventInMainThread = true;
  std::string VideoFilters;  // the user's filter text between the graph's source and sink

  TFileOpenEvent OnFileOpen;
  TPositionEvent OnPosition;
  TPlayStateEvent OnState;
  THookEvent OnHook;

  // What the pipeline and the presentation reach (internal to the player's own files).
  void PostState(TPlayState state);
  void PostPosition(int64_t position);
  void ReportFailure(const std::string& text, bool store);
  void RunHook(AVFrame* frame, double pts);
  void UpdatePosition(TStreamContext& context);
  void PushDisplayEvent(int type, int width = 0, int height = 0) { displayEvents_.Push({type, width, height}); }
  TVideoSurface* Surface() const { return surface_; }
  TEvent SeekDone{true};
  TEvent FrameReady{true};
  std::atomic<bool> Seeking{false};
  int ScalerFlags = SWS_BICUBIC;

protected:
  void SetAspectRatioValue(float value);

private:
  void PlayThreadBody();
  void EventThreadBody();
  void CloseStreamContext();
  void ResetState();
  void TogglePause();
  void RunDisplayLoop();
  void OpenDisplay(bool force);

  std::atomic<float> aspectRatio_{0};
  std::atomic<int> shown_{0}, dropped_{0}, late_{0}, thinned_{0};
  std::atomic<int64_t> currentPosition_{-1};
  int64_t lastReported_ = AV_NOPTS_VALUE;  // guarded by positionMutex_
  std::mutex positionMutex_;                // guards the position update
  std::string lastError_;
  std::string fileName_;
  TVideoSurface* surface_ = nullptr;
  bool sdlStarted_ = false;

  TAVProbe probe_;
  FrameConverter hookConverter_;
  FrameConverter bitmapConverter_;
  TBitmap emptyBitmap_;

  std::mutex playerMutex_;  // held by the display loop while it handles one event; guards context_
  std::unique_ptr<TStreamContext> context_;
  std::atomic<TStreamContext*> live_{nullptr};
  TEvent playThreadDone_{true};
  TPlayerEventQueue events_;
  TDisplayEventQueue displayEvents_;
  std::unique_ptr<TWorkerThread> playThread_;
  std::unique_ptr<TWorkerThread> eventThread_;
};

// The component as owners place it: the published properties, and the setter of AspectRatio that re-lays out
// an open file's display.
class TFFPlayer : public TCustomPlayer {
public:
  void SetAspectRatio(float value) { SetAspectRatioValue(value); }
};
