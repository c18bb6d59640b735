#pragma once
#include <cstdint>

// Library keys, in load order. A set of keys is a byte with bit N for the key of ordinal N.
enum class TLibraryKey : uint8_t { avcodec, avdevice, avfilter, avformat, avutil, swscale, msvcrt, SDL };
constexpr int kLibraryKeyCount = 8;

using TLibrarySet = uint8_t;

constexpr TLibrarySet LibrarySetOf(TLibraryKey key) { return static_cast<TLibrarySet>(1u << static_cast<int>(key)); }
constexpr bool SetHas(TLibrarySet set, TLibraryKey key) { return (set & LibrarySetOf(key)) != 0; }

// What the transcoding component needs: avcodec, avfilter, avformat, avutil, swscale and the C run-time.
constexpr TLibrarySet kTranscoderLibraries = 125;
// What the player needs: the transcoder's set and SDL.
constexpr TLibrarySet kPlayerLibraries = 253;
