#include "preview/Snapshot.h"

#include "jobs/DestinationName.h"
#include "shell/Settings.h"

#include <QImage>

#include <algorithm>

QStringList SaveSnapshot(const QImage& full, const QImage& small, QWidget* parent) {
  QString folder = UsableFolder(Settings::ReadString("SnapOutPutDir", DefaultOutputFolder()), "SnapOutPutDir", parent);
  if (!folder.endsWith('/')) folder += '/';

  const bool fullSize = Settings::ReadInteger("snapFullSize", 1) == 1;
  const bool smallSize = Settings::ReadInteger("snapSmallSize", 1) == 1;
  const bool bmp = Settings::ReadInteger("snapBmp", 1) == 1;
  const bool jpg = Settings::ReadInteger("snapJpg", 1) == 1;
  const int quality = std::clamp(Settings::ReadInteger("jpgCmp", 30), 1, 100);

  struct TFile {
    const QImage& Picture;
    const char* Name;
    bool Size;
    const char* Format;
    bool Wanted;
  };
  const TFile files[] = {{full, "Snapshot_full.bmp", fullSize, "BMP", bmp},
                         {small, "Snapshot_small.bmp", smallSize, "BMP", bmp},
                         {full, "Snapshot_full.jpg", fullSize, "JPG", jpg},
                         {small, "Snapshot_small.jpg", smallSize, "JPG", jpg}};
  QStringList written;
  for (const TFile& file : files) {
    if (!file.Size || !file.Wanted || file.Picture.isNull()) continue;
    const QString path = folder + file.Name;
    if (file.Picture.save(path, file.Format, qstrcmp(file.Format, "JPG") == 0 ? quality : -1)) written << path;
  }
  return written;
}
