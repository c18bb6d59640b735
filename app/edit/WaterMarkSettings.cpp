/*
 * Turns the dialog's percentage positions into pixel positions for one picture, and writes the
 * settings into a job. The preview calls PlacedEdits for each picture it draws, and the positions
 * it records in TMeasuredPositions are the ones StoreWaterMark later stores with the percentages.
 * Positions are truncated, never rounded.
 */
#include "edit/WaterMarkSettings.h"

#include "jobs/JobRecord.h"

#include <cmath>

namespace {

// A pixel position and the percentage it came from, or both 0 when the position is off the picture.
void StoreAxis(int measured, int percent, int32_t& pixels, int32_t& stored) {
  // Both values are zeroed together, so a job never keeps a percentage whose pixel position was
  // dropped.
  pixels = measured < 0 ? 0 : measured;
  stored = measured < 0 ? 0 : percent;
}

}  // namespace

int PercentOf(int size, int percent) {
  // Truncates toward zero, computed in long double; for example, PercentOf(1280, 37) gives
  // trunc(473.6) = 473, and PercentOf(720, 100) gives 720.
  return static_cast<int>(std::trunc(static_cast<long double>(size) * (static_cast<long double>(percent) / 100)));
}

TFrameEdits PlacedEdits(const TWaterMarkSettings& settings, int width, int height, TMeasuredPositions& measured) {
  TFrameEdits edits = settings.Edits;
  // With no text, measured.Text keeps whatever it held before, and that value still feeds
  // TextLeft/TextTop below.
  if (!edits.Text.isEmpty())
    measured.Text = QPoint(PercentOf(width, settings.TextHorzPos), PercentOf(height, settings.TextVertPos));
  measured.Image = QPoint(PercentOf(width, settings.ImageHorzPos), PercentOf(height, settings.ImageVertPos));
  edits.TextLeft = measured.Text.x();
  edits.TextTop = measured.Text.y();
  edits.ImageLeft = measured.Image.x();
  edits.ImageTop = measured.Image.y();
  return edits;
}

void StoreWaterMark(const TWaterMarkSettings& settings, const TMeasuredPositions& measured, TlvFilesRecord& job) {
  const TFrameEdits& edits = settings.Edits;
  job.MarkText = edits.Text;
  job.MarkFont.Font = edits.Font;
  job.MarkFont.Color = edits.TextColor;
  StoreAxis(measured.Text.x(), settings.TextHorzPos, job.TextLeft, job.TextHorzPos);
  StoreAxis(measured.Text.y(), settings.TextVertPos, job.TextTop, job.TextVertPos);
  StoreAxis(measured.Image.x(), settings.ImageHorzPos, job.ImageLeft, job.ImageHorzPos);
  StoreAxis(measured.Image.y(), settings.ImageVertPos, job.ImageTop, job.ImageVertPos);
  job.MarkImage = edits.Picture;
  job.ImageAlpha = edits.ImageAlpha;
  // Any style other than 1, including 0 or an unset value, is stored as 2.
  job.TransparentStyle = edits.TransparentStyle == 1 ? 1 : 2;
  job.Brightness = edits.Brightness;
  job.Contrast = edits.Contrast;
  job.Saturation = edits.Saturation;
  job.Exposure = edits.Exposure;
  job.ProcessText = edits.ProcessText;
  job.ProcessImage = edits.ProcessImage;
}
