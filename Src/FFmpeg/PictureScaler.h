#pragma once
// One picture conversion of the scaler library, optionally cut into bands of target rows that a slice pool
// converts at once. Every band is made from the whole source picture, so the bytes are those of the conversion in
// one go. The contexts are kept here for the conversion asked for: the libraries' own cache compares the flags a
// context ended up with, which they change themselves for odd widths, so it would make a new one every time.
#include "FFmpegLoader/Lav.h"
#include "FFmpegLoader/LavOwners.h"

#include <array>
#include <vector>

class TSlicePool;

class TPictureScaler {
public:
  // Makes the contexts unless they are the ones for this conversion already; `slices` contexts when the
  // conversion can run in bands, else one. False when the libraries cannot convert.
  bool Prepare(int sourceWidth, int sourceHeight, AVPixelFormat sourceFormat, int targetWidth, int targetHeight,
               AVPixelFormat targetFormat, int flags, int slices = 1);
  // Converts the whole picture; in bands on the pool's threads when it has more than one context, a pool, and a
  // trial with these strides showed that bands give the same bytes.
  bool Scale(const uint8_t* const source[4], const int sourceStride[4], uint8_t* const target[4],
             const int targetStride[4], TSlicePool* pool);
  void Reset() { *this = TPictureScaler(); }

  const SwsContext* Context() const { return contexts_.empty() ? nullptr : contexts_.front().get(); }
  int Bands() const;
  // Conversions with a pool run in bands: a trial with the strides last used agreed with the conversion in one go.
  bool InBands() const { return bandsAgree_; }

private:
  // Band number, strides and pointer alignments of a trial.
  using TTrialKey = std::array<int, 17>;

  bool ConvertBand(int band, int bands);
  bool BandsAgree(const uint8_t* const source[4], const int sourceStride[4], uint8_t* const target[4],
                  const int targetStride[4], int bands);
  bool ScaleInBands(const uint8_t* const source[4], const int sourceStride[4], uint8_t* const target[4],
                    const int targetStride[4], TSlicePool& pool);

  std::vector<TSwsContextPtr> contexts_;
  int sourceWidth_ = 0, sourceHeight_ = 0, targetWidth_ = 0, targetHeight_ = 0;
  AVPixelFormat sourceFormat_ = AV_PIX_FMT_NONE, targetFormat_ = AV_PIX_FMT_NONE;
  int flags_ = 0;
  int slices_ = 0;  // asked for; contexts_ may hold fewer
  int align_ = 1;   // band edges, in target rows
  // The band conversions take pictures as frames; these describe the caller's planes without owning them.
  TFramePtr sourceView_, targetView_;
  TTrialKey trialKey_{};
  bool bandsAgree_ = false;
};
