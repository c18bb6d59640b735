/*
 * Defines every lav:: function pointer, each starting null, and builds one vector of TLavEntry per
 * library for the loader to bind. Each entry pairs an exported name with a lambda that casts the
 * resolved symbol to its pointer's type and stores it. The same X-macro lists from LavEntries.h
 * expand into both the pointers and the entries, so a name in a list always has both.
 */
#include "FFmpegLoader/Lav.h"

#include "FFmpegLoader/LavBinding.h"

namespace lav {
// Each pointer gets the exact type of the real function's address; a name listed twice is a
// redefinition error at compile time.
#define LAV_DEFINE_ENTRY(name) decltype(&::name) name = nullptr;
LAV_AVUTIL_ENTRIES(LAV_DEFINE_ENTRY)
LAV_AVCODEC_ENTRIES(LAV_DEFINE_ENTRY)
LAV_AVFORMAT_ENTRIES(LAV_DEFINE_ENTRY)
LAV_AVFILTER_ENTRIES(LAV_DEFINE_ENTRY)
LAV_SWSCALE_ENTRIES(LAV_DEFINE_ENTRY)
LAV_AVDEVICE_ENTRIES(LAV_DEFINE_ENTRY)
LAV_LIBC_ENTRIES(LAV_DEFINE_ENTRY)
LAV_SDL_ENTRIES(LAV_DEFINE_ENTRY)
#undef LAV_DEFINE_ENTRY
}  // namespace lav

namespace {
// A store function per entry keeps the pointer's real type: no writes through a void** alias.
#define LAV_BINDING(name) \
  TLavEntry{#name, [](void* symbol) { lav::name = reinterpret_cast<decltype(lav::name)>(symbol); }},

const std::vector<TLavEntry> kAvcodec = {LAV_AVCODEC_ENTRIES(LAV_BINDING)};
const std::vector<TLavEntry> kAvdevice = {LAV_AVDEVICE_ENTRIES(LAV_BINDING)};
const std::vector<TLavEntry> kAvfilter = {LAV_AVFILTER_ENTRIES(LAV_BINDING)};
const std::vector<TLavEntry> kAvformat = {LAV_AVFORMAT_ENTRIES(LAV_BINDING)};
const std::vector<TLavEntry> kAvutil = {LAV_AVUTIL_ENTRIES(LAV_BINDING)};
const std::vector<TLavEntry> kSwscale = {LAV_SWSCALE_ENTRIES(LAV_BINDING)};
const std::vector<TLavEntry> kLibc = {LAV_LIBC_ENTRIES(LAV_BINDING)};
const std::vector<TLavEntry> kSdl = {LAV_SDL_ENTRIES(LAV_BINDING)};
#undef LAV_BINDING
}  // namespace

// The C run-time key maps to an empty list. SDL breaks out of the switch to the final return, as
// would any value outside the enumerators.
const std::vector<TLavEntry>& LavEntriesOf(TLibraryKey key) {
  switch (key) {
    case TLibraryKey::avcodec: return kAvcodec;
    case TLibraryKey::avdevice: return kAvdevice;
    case TLibraryKey::avfilter: return kAvfilter;
    case TLibraryKey::avformat: return kAvformat;
    case TLibraryKey::avutil: return kAvutil;
    case TLibraryKey::swscale: return kSwscale;
    case TLibraryKey::msvcrt: return kLibc;
    case TLibraryKey::SDL: break;
  }
  return kSdl;
}
