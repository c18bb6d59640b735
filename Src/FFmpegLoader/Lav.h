#pragma once
// The media libraries' interface, reached only through function pointers that the loader binds at run time.
// Engine code calls lav::avcodec_open2(...) and never the library symbol itself: nothing links the
// libraries, so a direct call fails at link time.

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavcodec/bsf.h>
#include <libavcodec/dv_profile.h>
#include <libavdevice/avdevice.h>
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/avutil.h>
#include <libavutil/channel_layout.h>
#include <libavutil/dict.h>
#include <libavutil/imgutils.h>
#include <libavutil/mathematics.h>
#include <libavutil/opt.h>
#include <libavutil/parseutils.h>
#include <libavutil/pixdesc.h>
#include <libavutil/time.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
#define SDL_MAIN_HANDLED
#include <SDL.h>
}

#include "FFmpegLoader/LavEntries.h"

namespace lav {

#define LAV_DECLARE_ENTRY(name) extern decltype(&::name) name;
LAV_AVUTIL_ENTRIES(LAV_DECLARE_ENTRY)
LAV_AVCODEC_ENTRIES(LAV_DECLARE_ENTRY)
LAV_AVFORMAT_ENTRIES(LAV_DECLARE_ENTRY)
LAV_AVFILTER_ENTRIES(LAV_DECLARE_ENTRY)
LAV_SWSCALE_ENTRIES(LAV_DECLARE_ENTRY)
LAV_AVDEVICE_ENTRIES(LAV_DECLARE_ENTRY)
LAV_LIBC_ENTRIES(LAV_DECLARE_ENTRY)
LAV_SDL_ENTRIES(LAV_DECLARE_ENTRY)
#undef LAV_DECLARE_ENTRY

}  // namespace lav
