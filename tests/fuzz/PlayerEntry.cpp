#include "FuzzEntries.h"
#include "FuzzSupport.h"

#include "FFPlay/CustomPlayer.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace {

// Takes every picture and keeps none, as a hidden window would.
class TDroppingSurface : public TVideoSurface {
public:
  void ClientSize(int& width, int& height) override {
    width = 160;
    height = 120;
  }
  void ShowPicture(const TYuvPicture& picture, const TDisplayRect&, int, int) override {
    if (picture.Width <= 0 || picture.Height <= 0 || !picture.Planes[0]) FuzzFailure("an empty picture shown");
    // Touch both ends of the planes the player hands over.
    const volatile uint8_t first = picture.Planes[0][0];
    const volatile uint8_t last = picture.Planes[0][static_cast<size_t>(picture.Pitches[0]) * (picture.Height - 1) +
                                                  static_cast<size_t>(picture.Width) - 1];
    (void)first;
    (void)last;
  }
  void ShowBitmap(const TBitmap&) override {}
};

// Plays for a short while, or to the end of what the bytes hold.
class TEndWatch {
public:
  void Ended() {
    std::lock_guard lock(mutex_);
    ended_ = true;
    wake_.notify_all();
  }
  bool WaitFor(std::chrono::milliseconds time) {
    std::unique_lock lock(mutex_);
    return wake_.wait_for(lock, time, [this] { return ended_; });
  }

private:
  std::mutex mutex_;
  std::condition_variable wake_;
  bool ended_ = false;
};

}  // namespace

int FuzzPlayer(const uint8_t* data, size_t size) {
  LoadMediaLibrariesQuietly();
  const std::string file = WriteScratchFile("played", data, size);
  TDroppingSurface surface;
  TEndWatch watch;
  TFFPlayer player;
  player.TriggerEventInMainThread = false;
  player.OnState = [&watch](TCustomPlayer*, TPlayState state) {
    if (state == psEnd) watch.Ended();
  };
  if (!player.Open(file, &surface)) {
    if (player.LastErrorMessage().empty()) FuzzFailure("a failed open without a reason");
    return 0;
  }
  if (!watch.WaitFor(std::chrono::milliseconds(250))) {
    // Half way back, then on to the end for a moment.
    player.Seek(player.CurrentPosition() / 2);
    watch.WaitFor(std::chrono::milliseconds(250));
  }
  player.Stop(true);
  return 0;
}
