// SetTarget: the disc and camcorder shortcuts (video CD, super video CD, DVD, DV).
#include "FFmpeg/CustomFFmpeg.h"
#include "FFmpegLoader/LavError.h"
#include "FFmpegLogger/FFLogger.h"
#include "Platform/Format.h"

#include <cmath>

namespace {

enum class TNorm { Pal, Ntsc, Film, Unknown };

// Rounds the rate to thousandths of a frame per second: 25/1 gives 25000 (PAL), 30000/1001 gives
// 29970 and 24000/1001 gives 23976, both NTSC. Any other rate, or a zero denominator, is Unknown.
TNorm NormOfRate(AVRational rate) {
  if (rate.den == 0) return TNorm::Unknown;
  switch (std::lround(rate.num * 1000.0 / rate.den)) {
    case 25000: return TNorm::Pal;
    case 29970:
    case 23976: return TNorm::Ntsc;
    default: return TNorm::Unknown;
  }
}

}  // namespace

// An explicit "pal", "ntsc" or "film" wins. If none is given, the norm comes from the set frame
// rate, then from the first video stream found in the inputs, then from fallbackNorm, which gives
// PAL for anything but "film" and "ntsc".
void TCustomFFmpeg::SetTarget(const std::string& type, const std::string& norm, const std::string& fallbackNorm) {
  TOptionState& state = Options();
  TNorm chosen = norm == "pal" ? TNorm::Pal : norm == "ntsc" ? TNorm::Ntsc : norm == "film" ? TNorm::Film : TNorm::Unknown;
  if (chosen == TNorm::Unknown) {
    // A zero denominator throws before the inputs are consulted, even when they could settle the
    // norm.
    if (state.FrameRate.den == 0) throw FFmpegException("frame_rate is invalid.");
    chosen = NormOfRate(state.FrameRate);
    for (const TInputFile& input : Inputs()) {
      // The scan stops at the first input without an opened context, so inputs after it are never
      // examined.
      if (chosen != TNorm::Unknown || !input.Media || !input.Media->Context()) break;
      const AVFormatContext* context = input.Media->Context();
      for (unsigned i = 0; i < context->nb_streams && chosen == TNorm::Unknown; ++i)
        if (context->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO)
          chosen = NormOfRate(context->streams[i]->r_frame_rate);
    }
    if (chosen == TNorm::Unknown)
      chosen = fallbackNorm == "film" ? TNorm::Film : fallbackNorm == "ntsc" ? TNorm::Ntsc : TNorm::Pal;
    // Film is logged as "NTSC", since only PAL gets its own name here.
    if (state.Verbosity > 0)
      FFLogger().LogFmt(this, llVerbose, "Assuming %s for target.", chosen == TNorm::Pal ? "PAL" : "NTSC");
  }
  // Film leaves pal false, so it takes the NTSC sizes and GOP; only its rate differs, at
  // 24000/1001.
  const bool pal = chosen == TNorm::Pal;
  const char* rate = pal ? "25" : chosen == TNorm::Ntsc ? "30000/1001" : "24000/1001";

  // Fixed values the libraries must take; a refusal would leave a disc that players reject.
  const auto generic = [this](const char* name, const char* value) {
    // A refused value throws, so the task never runs with a partly applied target.
    if (!SetGenericOption(name, value))
      throw FFmpegException(Format("Invalid value \"%s\" for option \"%s\"", value, name));
  };
  const auto assumeAspect = [&](const char* aspect) {
    // A frame aspect ratio already set, meaning non-zero, is kept; only an unset one takes the
    // target's.
    if (state.FrameAspectRatio != 0) return;
    SetOption("aspect", aspect);
    FFLogger().LogFmt(this, llInfo, "Assuming %s for aspect ratio", aspect);
  };
  const char* gop = pal ? "15" : "18";

  if (type == "vcd") {
    SetOption("vcodec", "mpeg1video");
    SetOption("acodec", "mp2");
    SetOption("f", "vcd");
    SetOption("s", pal ? "352x288" : "352x240");
    SetOption("r", rate);
    generic("g", gop);
    generic("b", "1150000");
    generic("maxrate", "1150000");
    generic("minrate", "1150000");
    generic("bufsize", "327680");
    generic("ab", "224000");
    state.AudioSampleRate = 44100;
    state.AudioChannels = 2;
    generic("packetsize", "2324");
    generic("muxrate", "1411200");
    // The VCD standard needs the first audio packet within 0.44 s of the start.
    state.MuxPreload = 0.44f;
    assumeAspect("4:3");
  } else if (type == "svcd") {
    SetOption("vcodec", "mpeg2video");
    SetOption("acodec", "mp2");
    SetOption("f", "svcd");
    SetOption("s", pal ? "480x576" : "480x480");
    SetOption("r", rate);
    generic("g", gop);
    generic("b", "2040000");
    generic("maxrate", "2516000");
    generic("minrate", "0");
    generic("bufsize", "1835008");
    generic("scan_offset", "1");
    generic("ab", "224000");
    state.AudioSampleRate = 44100;
    generic("packetsize", "2324");
    // Mono becomes stereo and other channel counts are kept, unlike VCD, which forces two.
    if (state.AudioChannels == 1) state.AudioChannels = 2;
    assumeAspect("4:3");
  } else if (type == "dvd") {
    SetOption("vcodec", "mpeg2video");
    SetOption("acodec", "ac3");
    SetOption("f", "dvd");
    SetOption("s", pal ? "720x576" : "720x480");
    SetOption("r", rate);
    generic("g", gop);
    generic("b", "6000000");
    generic("maxrate", "9000000");
    generic("minrate", "0");
    generic("bufsize", "1835008");
    generic("packetsize", "2048");
    generic("muxrate", "10080000");
    generic("ab", "448000");
    state.AudioSampleRate = 48000;
    if (state.AudioChannels == 1) state.AudioChannels = 2;
    assumeAspect("16:9");
  } else if (type == "dv" || type == "dv50") {
    SetOption("f", "dv");
    SetOption("s", pal ? "720x576" : "720x480");
    // dv50 is 4:2:2 in either norm; plain DV is 4:2:0 for PAL and 4:1:1 otherwise.
    SetOption("pix_fmt", type == "dv50" ? "yuv422p" : pal ? "yuv420p" : "yuv411p");
    SetOption("r", rate);
    state.AudioSampleRate = 48000;
    state.AudioChannels = 2;
  } else {
    // Types match exactly and case-sensitively; an unknown one throws after the norm is chosen but
    // before any option is set.
    throw FFmpegException("Unknown target type");
  }
}
