#pragma once
// A display surface for tests: keeps a record of every picture and wave form the player shows.
#include "FFPlay/CustomPlayer.h"
#include "Platform/Bitmap.h"

#include <mutex>
#include <vector>

class TRecordingSurface : public TVideoSurface {
public:
  struct TShown {
    int64_t PTS;
    int64_t AudioPosition;  // the player's audio clock when the picture went up, -1 without sound
    TDisplayRect Target;
    int Width, Height;
  };

  explicit TRecordingSurface(TCustomPlayer* player = nullptr, int width = 320, int height = 240)
      : player_(player), width_(width), height_(height) {}

  void ClientSize(int& width, int& height) override {
    width = width_;
    height = height_;
  }
  void ShowPicture(const TYuvPicture& picture, const TDisplayRect& target, int, int) override {
    // Called on the display thread, where the audio clock may be read.
    const int64_t audio = player_ ? player_->AudioPosition() : -1;
    std::lock_guard lock(mutex_);
    pictures_.push_back({picture.PTS, audio, target, picture.Width, picture.Height});
  }
  void ShowBitmap(const TBitmap& bitmap) override {
    std::lock_guard lock(mutex_);
    ++bitmaps_;
    lastBitmapWidth_ = bitmap.Width();
  }

  std::vector<TShown> Pictures() const {
    std::lock_guard lock(mutex_);
    return pictures_;
  }
  int Bitmaps() const {
    std::lock_guard lock(mutex_);
    return bitmaps_;
  }

private:
  TCustomPlayer* player_;
  int width_, height_;
  mutable std::mutex mutex_;  // guards the records
  std::vector<TShown> pictures_;
  int bitmaps_ = 0;
  int lastBitmapWidth_ = 0;
};
