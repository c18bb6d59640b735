#pragma once
#include "edit/FrameEffects.h"

#include <QPoint>

struct TlvFilesRecord;

// What the watermark dialog's controls say: the edits, with the text and the picture placed in percent of
// the picture's size (the pixel positions in Edits are not used).
struct TWaterMarkSettings {
  TFrameEdits Edits;
  int TextHorzPos = 0, TextVertPos = 0;
  int ImageHorzPos = 0, ImageVertPos = 0;
};

// The pixel positions the preview placed the text and the picture at on its last picture.
struct TMeasuredPositions {
  QPoint Text, Image;
};

// trunc(size × (percent / 100)) in extended precision.
int PercentOf(int size, int percent);
// The edits for one picture of width × height, the percentages turned into pixels; these positions go into
// `measured` (the text's only when there is a text).
TFrameEdits PlacedEdits(const TWaterMarkSettings& settings, int width, int height, TMeasuredPositions& measured);
// Writes the settings into the job, with the measured positions as its pixel positions; a negative measured
// coordinate stores 0 as both the pixels and the percentage of that axis.
void StoreWaterMark(const TWaterMarkSettings& settings, const TMeasuredPositions& measured, TlvFilesRecord& job);
