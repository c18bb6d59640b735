#pragma once
// The widget a player draws into. Pictures arrive on the player's display thread and are scaled there to
// the size they are shown at, so painting only copies a small image; the last picture stays for repaints.
#include "FFPlay/PlayerTypes.h"
#include "FFmpeg/FrameConverter.h"

#include <QFrame>

#include <mutex>

class TVideoPanel : public QFrame, public TVideoSurface {
  Q_OBJECT
public:
  explicit TVideoPanel(QWidget* parent = nullptr);

  void ClientSize(int& width, int& height) override;
  void ShowPicture(const TYuvPicture& picture, const TDisplayRect& target, int areaWidth, int areaHeight) override;
  void ShowBitmap(const TBitmap& bitmap) override;
  // Forgets the last picture (the panel shows its background again).
  void Clear();
  // How many pictures were handed over so far.
  int PicturesShown() const;

protected:
  void paintEvent(QPaintEvent* event) override;

private:
  void RequestPaint();

  mutable std::mutex mutex_;  // guards everything below: written on the display thread, painted on the main one
  FrameConverter scaler_;
  TBitmap image_;
  TDisplayRect target_;
  int areaWidth_ = 0, areaHeight_ = 0;
  int shown_ = 0;
  int widthCache_ = 0, heightCache_ = 0;
};
