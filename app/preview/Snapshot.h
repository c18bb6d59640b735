#pragma once
// Saving a snapshot: the full picture and the small one, as BMP and/or JPEG by the settings' switches.
#include <QImage>
#include <QString>
#include <QStringList>

class QWidget;

struct TSnapshotFiles {
  QString Folder;       // where the files went (the stored folder, or the default one it fell back to)
  QStringList Written;  // the files written; empty when nothing was wanted or nothing could be written
};

// Writes the snapshot files into the folder "SnapOutPutDir" (falling back, with a warning, to the default
// folder when that cannot be made). Each name is fixed, so a snapshot replaces the previous one.
TSnapshotFiles SaveSnapshot(QWidget* parent, const QImage& full, const QImage& small);

// A JPEG file of a picture at a quality 1..100; false (and no file) when it cannot be written.
bool SaveJpeg(const QImage& image, const QString& path, int quality);
