/*
 * Saves a snapshot's two pictures as up to four files in the snapshot folder. SaveSnapshot reads
 * the folder and the size and format switches from the settings, then hands each wanted file to
 * SaveBmp or SaveJpeg. Both write through QSaveFile, so a write that fails leaves any earlier file
 * in place.
 */
#include "preview/Snapshot.h"

#include "jobs/DestinationName.h"
#include "shell/Settings.h"

#include <QSaveFile>

#include <turbojpeg.h>

#include <algorithm>
#include <memory>

namespace {

// Deleters for unique_ptr, so the compressor handle and the output buffer are released on every
// return path.
struct TJpegHandleFree {
  void operator()(void* handle) const { tjDestroy(handle); }
};
struct TJpegBufferFree {
  void operator()(unsigned char* buffer) const { tjFree(buffer); }
};

// Written beside the target first and renamed into place, so a failed write never leaves a broken file.
bool WriteFile(const QString& path, const QByteArray& data) {
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly)) return false;
  if (file.write(data) != data.size()) {
    file.cancelWriting();
    return false;
  }
  // commit moves the finished temporary file over the target, and a failed move is the result.
  return file.commit();
}

bool SaveBmp(const QImage& image, const QString& path) {
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly) || !image.save(&file, "BMP")) {
    file.cancelWriting();
    return false;
  }
  return file.commit();
}


}  // namespace

bool SaveJpeg(const QImage& image, const QString& path, int quality) {
  if (image.isNull()) return false;
  // BGR888 has three bytes per pixel in the order TJPF_BGR reads, whatever format the caller's
  // image had.
  const QImage bgr = image.convertToFormat(QImage::Format_BGR888);
  std::unique_ptr<void, TJpegHandleFree> handle(tjInitCompress());
  if (!handle) return false;
  unsigned char* raw = nullptr;
  unsigned long size = 0;
  // Rows may be padded, so the pitch is bytesPerLine rather than width × 3. Out-of-range quality
  // is clamped to 1..100, and chroma is subsampled 4:2:0.
  const int result = tjCompress2(handle.get(), bgr.constBits(), bgr.width(), static_cast<int>(bgr.bytesPerLine()),
                                 bgr.height(), TJPF_BGR, &raw, &size, TJSAMP_420, std::clamp(quality, 1, 100),
                                 TJFLAG_ACCURATEDCT);
  // This takes ownership before the result is checked, so the buffer is freed even when
  // compression fails.
  std::unique_ptr<unsigned char, TJpegBufferFree> buffer(raw);
  if (result != 0 || size == 0) return false;
  return WriteFile(path, QByteArray(reinterpret_cast<const char*>(buffer.get()), static_cast<qsizetype>(size)));
}

TSnapshotFiles SaveSnapshot(QWidget* parent, const QImage& full, const QImage& small) {
  const QString folder =
      UsableFolder(Settings::ReadString("SnapOutPutDir", DefaultOutputFolder()), "SnapOutPutDir", parent);
  const bool fullSize = Settings::ReadInteger("snapFullSize", 1) == 1;
  const bool smallSize = Settings::ReadInteger("snapSmallSize", 1) == 1;
  const bool bmp = Settings::ReadInteger("snapBmp", 1) == 1;
  const bool jpg = Settings::ReadInteger("snapJpg", 1) == 1;
  const int quality = Settings::ReadInteger("jpgCmp", 30);
  // base always ends in a slash, so "/out" and "/out/" both give "/out/Snapshot_full.bmp".
  const QString base = folder.endsWith('/') ? folder : folder + '/';
  TSnapshotFiles files{folder, {}};
  // Only files that were written are listed. With every switch at its default of 1, the order is
  // full BMP, small BMP, full JPEG, small JPEG.
  const auto save = [&](bool wanted, const QString& name, const auto& write) {
    if (wanted && write(base + name)) files.Written << base + name;
  };
  save(fullSize && bmp, "Snapshot_full.bmp", [&](const QString& path) { return SaveBmp(full, path); });
  save(smallSize && bmp, "Snapshot_small.bmp", [&](const QString& path) { return SaveBmp(small, path); });
  save(fullSize && jpg, "Snapshot_full.jpg", [&](const QString& path) { return SaveJpeg(full, path, quality); });
  save(smallSize && jpg, "Snapshot_small.jpg", [&](const QString& path) { return SaveJpeg(small, path, quality); });
  return files;
}
