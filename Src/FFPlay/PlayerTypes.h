#pragma once
// What the player shares with its owners: states, drivers, the picture handed to a display surface and the
// surface itself.
#include <cstdint>

class TBitmap;

enum TPlayState { psPlay = 0, psPause = 1, psResume = 2, psStep = 3, psStop = 4, psEnd = 5 };
enum TAudioDriver { adDefault = 0, adDirectSound = 1, adWaveOut = 2 };
enum TVideoDriver { vdDefault = 0, vdDirectDraw = 1, vdGDI = 2 };

// One YUV 4:2:0 planar picture; the planes stay valid only during the call that hands it over.
struct TYuvPicture {
  int Width = 0;
  int Height = 0;
  const uint8_t* Planes[3] = {};  // Y, U, V
  int Pitches[3] = {};
  int64_t PTS = -1;  // microseconds from the start of the file
};

// Where a picture lands inside the display area, in pixels of that area.
struct TDisplayRect {
  int Left = 0;
  int Top = 0;
  int Width = 0;
  int Height = 0;
};

// The owner's display. The player calls it from its display thread; an implementation keeps what it needs
// and paints on its own thread.
class TVideoSurface {
public:
  virtual ~TVideoSurface() = default;
  // The size of the area the player may draw into.
  virtual void ClientSize(int& width, int& height) = 0;
  // Shows a picture scaled into `target` of a display area of areaWidth × areaHeight; the rest of the area
  // keeps what it showed.
  virtual void ShowPicture(const TYuvPicture& picture, const TDisplayRect& target, int areaWidth,
                           int areaHeight) = 0;
  // Shows a picture of the whole area (the wave form of files without video).
  virtual void ShowBitmap(const TBitmap& bitmap) = 0;
};
