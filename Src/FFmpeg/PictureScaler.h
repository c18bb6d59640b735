#pragma once
// One picture conversion of the scaler library, optionally cut into bands of rows that a slice pool converts at
// once, with the bytes of the conversion in one go. The contexts are kept here for the conversion asked for: the
// libraries' own cache compares the flags a context ended up with, which they change themselves for odd widths,
// so it would make a new one every time.
#include "FFmpeg/PicturePlanes.h"
#include "FFmpegLoader/Lav.h"
#include "FFmpegLoader/LavOwners.h"
#include "Platform/SlicePool.h"

#include <array>
#include <vector>

class TPictureScaler {
public:
  // How conversions with a pool run. Target bands: each band of target rows made from the whole source through
  // a context of its own. Picture bands (same size only): each band converted as a picture of its own, a few rows
  // longer on both sides so that the filters' reach and the converter's handling of a picture's edges fall on
  // rows that are thrown away. Own rows: BGR24 to 4:2:0 at the same size by BgrToYuv420, in bands when there is a
  // pool, once a painted picture showed that it gives the library's bytes.
  enum class TMode { OneGo, TargetBands, PictureBands, OwnRows };

  // Makes the contexts unless they are the ones for this conversion already; `slices` contexts when the
  // conversion can run in bands, else one. False when the libraries cannot convert.
  bool Prepare(int sourceWidth, int sourceHeight, AVPixelFormat sourceFormat, int targetWidth, int targetHeight,
               AVPixelFormat targetFormat, int flags, int slices = 1);
  // Converts the whole picture; in bands on the pool's threads when there are contexts for them and a trial
  // with these strides showed a way of cutting that gives the bytes of the conversion in one go.
  bool Scale(const uint8_t* const source[4], const int sourceStride[4], uint8_t* const target[4],
             const int targetStride[4], TSlicePool* pool);
  void Reset() { *this = TPictureScaler(); }

  const SwsContext* Context() const { return contexts_.empty() ? nullptr : contexts_.front().get(); }
  int Bands() const { return static_cast<int>(contexts_.size()); }
  // What the trial for the strides last used with a pool decided; OwnRows whenever the own conversion is used.
  TMode Mode() const { return mode_; }

private:
  // Band number, strides and pointer alignments of a trial.
  using TTrialKey = std::array<int, 17>;

  // Makes a painted picture like the caller's source, its conversion by the libraries in one go, and `other`
  // like the target for the way under trial. False when there is no memory or the conversion fails.
  bool PaintedOneGo(const uint8_t* const source[4], const int sourceStride[4], uint8_t* const target[4],
                    const int targetStride[4], TPicturePlanes& from, TPicturePlanes& oneGo, TPicturePlanes& other);
  TMode Trial(const uint8_t* const source[4], const int sourceStride[4], uint8_t* const target[4],
              const int targetStride[4], int bands);
  bool TryBands(TMode mode, const TPicturePlanes& from, const int sourceStride[4], TPicturePlanes& to,
                const int targetStride[4], int bands);
  // The rows band `band` of `bands` converts as a picture of its own.
  TRowBand PictureRows(int band, int bands) const;
  bool MakePictureBands(uint8_t* const target[4], const int targetStride[4], int bands);
  bool ConvertTargetBand(int band, int bands);
  bool ConvertPictureBand(const uint8_t* const source[4], const int sourceStride[4], uint8_t* const target[4],
                          const int targetStride[4], int band, int bands);
  bool ScaleInBands(const uint8_t* const source[4], const int sourceStride[4], uint8_t* const target[4],
                    const int targetStride[4], TSlicePool& pool);
  // Whether this conversion is done by BgrToYuv420: asks the trial the first time.
  bool OwnRowsFit(const uint8_t* const source[4], const int sourceStride[4], uint8_t* const target[4],
                  const int targetStride[4]);
  void ConvertOwnRows(const uint8_t* const source[4], const int sourceStride[4], uint8_t* const target[4],
                      const int targetStride[4], TSlicePool* pool) const;

  std::vector<TSwsContextPtr> contexts_;
  int sourceWidth_ = 0, sourceHeight_ = 0, targetWidth_ = 0, targetHeight_ = 0;
  AVPixelFormat sourceFormat_ = AV_PIX_FMT_NONE, targetFormat_ = AV_PIX_FMT_NONE;
  int flags_ = 0;
  int slices_ = 0;          // asked for; contexts_ may hold fewer
  int align_ = 1;           // target band edges, in target rows
  int pictureAlign_ = 1;    // picture band edges: whole chroma rows of source and target
  int sourceShifts_[4] = {};  // rows of each source plane per picture row, as a shift
  // Target bands take pictures as frames; these describe the caller's planes without owning them.
  TFramePtr sourceView_, targetView_;
  // Picture bands: a context for each band's picture, and the rows it is converted into before the kept ones
  // are copied out.
  std::vector<TSwsContextPtr> pictureContexts_;
  std::vector<TPicturePlanes> pictureTargets_;
  TTrialKey trialKey_{};
  TMode mode_ = TMode::OneGo;
  enum class TOwnRows { No, Untried, Yes } ownRows_ = TOwnRows::No;
};
