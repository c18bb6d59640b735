#pragma once
#include "jobs/JobRecord.h"

#include <QColor>
#include <QFont>
#include <QString>

#include <cstdint>
#include <memory>

class TBitmap;

// What is drawn on every frame of a job: the text and picture watermarks and the colour effects.
struct TFrameEdits {
  QString Text;  // empty: no text
  QFont Font;
  QColor TextColor{Qt::black};
  int TextLeft = 0, TextTop = 0;
  QString Picture;  // file of the picture watermark; empty: no picture
  int ImageLeft = 0, ImageTop = 0;
  int ImageAlpha = 168;
  int TransparentStyle = 1;  // 1: opacity blend; any other: multiply
  int Brightness = 255;
  int Contrast = 0;
  int Saturation = 255;
  int Exposure = 0;
  bool ProcessText = false;   // the effects change the text
  bool ProcessImage = false;  // the effects change the picture

  static TFrameEdits Of(const TlvFilesRecord& job);
  // False when drawing would leave every frame as it is, so the frames need not be handed over at all.
  bool ChangeAnything() const;
};

// Brightness 0..512 (256 neutral), contrast -100..100 (0 neutral), saturation 0..512 (256 neutral).
void AdjustColors(TBitmap& frame, int brightness, int contrast, int saturation);
// Exposure -255..512, 0 neutral.
void AdjustExposure(TBitmap& frame, double exposure);
// Style 1 mixes the picture in with opacity 0..255; any other style multiplies the frame by it. Whatever of the
// picture falls outside the frame is left out.
void BlendPicture(TBitmap& frame, const TBitmap& picture, int left, int top, int opacity, int style);

// The picture watermark's file as a 24-bit bitmap. A file is decoded again only when its size or modification
// time changed, so a picture replaced during a conversion shows from the next frame on.
class TPictureCache {
public:
  // Throws std::runtime_error when the file cannot be read as a picture.
  const TBitmap& Load(const QString& file);

private:
  std::unique_ptr<TBitmap> picture_;
  QString file_;
  uintmax_t size_ = 0;
  int64_t modified_ = 0;
};

// Draws the edits on one frame in the order the two "process" switches give. The caller holds the frame's
// canvas lock (the transcoding component and the player take it around their hooks). Throws when the picture
// file cannot be read; the frame is then to be left as decoded.
void ProcessFrame(TBitmap& frame, const TFrameEdits& edits, TPictureCache& pictures);

// The outline of the job's stored crop (green, two pixels) that the edit dialogs draw over their previews;
// `inset` pulls it one pixel in at the top left and two at the bottom right. Caller holds the canvas lock.
void DrawCropFrame(TBitmap& frame, const TlvFilesRecord& job, bool inset);
