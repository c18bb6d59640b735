#pragma once
#include <QColor>
#include <QFont>
#include <QString>

#include <cstdint>

// The watermark text's font: the face with its size and style, and the colour a QFont does not carry.
struct TMarkFont {
  QFont Font{QStringLiteral("MS Sans Serif"), 8};
  QColor Color{Qt::black};
};

// The job of one row of the job list: its source, its planned output and the edits made to it. The row owns
// it; the edit dialogs write it and the batch reads it. Times in microseconds.
struct TlvFilesRecord {
  int32_t AddIndex = 0;
  QString SourceFile;
  QString DestFile;
  int32_t DurationSec = 0;
  int64_t TrimStart = 0;   // 0: from the beginning
  int64_t TrimLength = 0;  // 0: up to the end
  QString ZoomMode = QStringLiteral("lbox");
  int32_t CropTop = 0, CropLeft = 0, CropBottom = 0, CropRight = 0;
  int32_t CropViewTop = 0, CropViewLeft = 0, CropViewBottom = 0, CropViewRight = 0;
  QString MarkText;
  TMarkFont MarkFont;
  int32_t TextLeft = 0, TextTop = 0;
  int32_t TextHorzPos = 0, TextVertPos = 0;
  QString MarkImage;
  int32_t ImageLeft = 0, ImageTop = 0;
  int32_t ImageHorzPos = 0, ImageVertPos = 0;
  int32_t ImageAlpha = 168;
  int32_t TransparentStyle = 1;
  int32_t Brightness = 255;
  int32_t Contrast = 0;
  int32_t Saturation = 255;
  int32_t Exposure = 0;
  bool ProcessText = false;
  bool ProcessImage = false;
};
