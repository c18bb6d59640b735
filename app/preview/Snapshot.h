#pragma once
#include <QString>
#include <QStringList>

class QImage;
class QWidget;

// Saves a snapshot's two pictures into the snapshot folder ("SnapOutPutDir") under the fixed names
// Snapshot_full / Snapshot_small, as BMP and/or JPEG as the settings ask; each new snapshot replaces the last.
// A folder that cannot be created is reported and replaced by the default folder, which is stored.
// Returns the files written.
QStringList SaveSnapshot(const QImage& full, const QImage& small, QWidget* parent = nullptr);
