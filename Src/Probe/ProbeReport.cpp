/*
 * Builds the probe's text report from an open format context. ReportLines writes the container
 * lines (name, format, size, duration, start, bit rate, creation time, tags), then each program's
 * header with its streams, then every stream no program lists. StreamLine combines the library's
 * codec description with the time base, aspect ratios, frame rates and times, and each header or
 * stream is followed by its tag lines from AddTagLines. The public helpers format sizes,
 * durations, rates, tag names and creation times for this report and for the probe's records.
 */
#include "Probe/ProbeReport.h"

#include "FFmpegLoader/LavOwners.h"
#include "Platform/Format.h"

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <ctime>
#include <string_view>

namespace {

// Four- and three-letter tag-frame ids mapped to the names the report shows; keys not listed are
// shown unchanged.
const std::pair<std::string_view, const char*> kTagFrameNames[] = {
    {"TALB", "album"},     {"TAL", "album"},       {"TCOM", "composer"},  {"TCON", "genre"},
    {"TCO", "genre"},      {"TCOP", "copyright"},  {"TDRL", "date"},      {"TENC", "encoder"},
    {"TEN", "encoder"},    {"TIT2", "title"},      {"TT2", "title"},      {"TLAN", "language"},
    {"TPE1", "artist"},    {"TP1", "artist"},      {"TPOS", "disc"},      {"TPUB", "publisher"},
    {"TRCK", "track"},     {"TRK", "track"},       {"TSOA", "albumsort"}, {"TSOP", "authorsort"},
    {"TSOT", "titlesort"}, {"TYER", "year"},
};

const char* TagValue(const AVDictionary* tags, const char* key) {
  const AVDictionaryEntry* entry = lav::av_dict_get(tags, key, nullptr, 0);
  return entry ? entry->value : nullptr;
}

// "seconds.microseconds" of a non-negative time.
std::string SecondsText(int64_t microseconds) {
  // 1500000 gives "1.500000"; %.6d pads the remainder to six digits.
  return Format("%" PRId64 ".%.6d", microseconds / AV_TIME_BASE, static_cast<int>(microseconds % AV_TIME_BASE));
}

void AddTagLines(const AVDictionary* tags, const std::string& indent, std::vector<std::string>& lines) {
  const AVDictionaryEntry* entry = nullptr;
  bool header = false;
  // An empty key with IGNORE_SUFFIX matches every entry, and passing the previous entry walks them
  // in order. "language" is skipped because StreamLine already shows it in parentheses, and the
  // "Metadata:" header appears only if some other tag exists.
  while ((entry = lav::av_dict_get(tags, "", entry, AV_DICT_IGNORE_SUFFIX))) {
    if (std::string_view(entry->key) == "language") continue;
    if (!header) lines.push_back(Format("%sMetadata:", indent.c_str()));
    header = true;
    // A value's line breaks continue it on lines of its own, so no part of it reads as a line of the report.
    std::string_view value = entry->value;
    std::string key = TagDisplayName(entry->key);
    // For "a\nb", the first line carries the key padded to 16 columns with "a", and the next has a
    // blank key column with "b".
    for (;;) {
      const size_t end = value.find('\n');
      lines.push_back(Format("%s  %-16s: %.*s", indent.c_str(), key.c_str(),
                             static_cast<int>(std::min(end, value.size())), value.data()));
      if (end == std::string_view::npos) break;
      value.remove_prefix(end + 1);
      key.clear();
    }
  }
}

std::string CodecDescription(const AVCodecParameters* parameters) {
  // A temporary context, freed by its owner on return; the text is empty when allocation or
  // copying the parameters fails, and the description is cut at 255 characters.
  TCodecContextPtr codec(lav::avcodec_alloc_context3(nullptr));
  if (!codec || lav::avcodec_parameters_to_context(codec.get(), parameters) < 0) return {};
  char text[256] = {};
  lav::avcodec_string(text, sizeof text, codec.get(), 0);
  return text;
}

std::string StreamLine(const AVFormatContext* context, unsigned index) {
  const AVStream* stream = context->streams[index];
  const AVCodecParameters* parameters = stream->codecpar;
  std::string line = Format("Stream #%u", index);
  if (context->iformat->flags & AVFMT_SHOW_IDS) line += Format("[0x%x]", stream->id);
  if (const char* language = TagValue(stream->metadata, "language")) line += Format("(%s)", language);

  // Reduces the time base for display, 2/50 → 1/25; a gcd of 0 (from 0/0) is replaced by 1 to
  // avoid dividing by zero.
  int divisor = static_cast<int>(lav::av_gcd(stream->time_base.num, stream->time_base.den));
  if (divisor == 0) divisor = 1;
  line += Format(", %d/%d", stream->time_base.num / divisor, stream->time_base.den / divisor);
  line += ": " + CodecDescription(parameters);

  const AVRational par = stream->sample_aspect_ratio;
  // PAR is shown only when the stream's sample aspect is set and differs from the codec
  // parameters'; DAR reduces width×PAR : height×PAR with terms up to 1024×1024, so 720×576 at
  // 16:15 gives 11520:8640 → 4:3.
  if (par.num && av_cmp_q(par, parameters->sample_aspect_ratio)) {
    AVRational dar;
    lav::av_reduce(&dar.num, &dar.den, int64_t(parameters->width) * par.num, int64_t(parameters->height) * par.den,
                   1024 * 1024);
    line = Format("%s, PAR %d:%d DAR %d:%d", line.c_str(), par.num, par.den, dar.num, dar.den);
  }

  if (parameters->codec_type == AVMEDIA_TYPE_VIDEO) {
    // This library generation keeps no codec time base per stream, so there is no "tbc" to show.
    const std::pair<AVRational, const char*> rates[] = {
        {stream->avg_frame_rate, "fps"}, {stream->r_frame_rate, "tbr"}, {av_inv_q(stream->time_base), "tbn"}};
    // Rates with a zero numerator or denominator are skipped; tbn is the inverse time base, so
    // 1/90000 shows as "90k tbn".
    for (const auto& [rate, label] : rates)
      if (rate.num && rate.den) line += RateText(av_q2d(rate), label);
  }

  AVRational timeBase = stream->time_base;
  // Same zero-denominator guard as the probe's stream records, applied before rescaling to
  // microseconds.
  if (timeBase.den == 0) timeBase.den = timeBase.num ? timeBase.num : 1;
  if (stream->start_time != AV_NOPTS_VALUE)
    line += ", StartTime: " + SecondsText(lav::av_rescale_q(stream->start_time, timeBase, AV_TIME_BASE_Q));
  line += ", Duration: ";
  line += stream->duration != AV_NOPTS_VALUE
              ? DurationText(lav::av_rescale_q(stream->duration, timeBase, AV_TIME_BASE_Q))
              : std::string("N/A");
  return line;
}

void AddStream(const AVFormatContext* context, unsigned index, std::vector<std::string>& lines) {
  lines.push_back(StreamLine(context, index));
  AddTagLines(context->streams[index]->metadata, "  ", lines);
}

// This library generation names the transport stream's service tags "service_provider" and "service_name".
const char* ProgramTag(const AVProgram* program, const char* key, const char* olderKey) {
  // The newer key is tried first, then the older one, and "N/A" fills the report when neither is
  // set.
  const char* value = TagValue(program->metadata, key);
  if (!value) value = TagValue(program->metadata, olderKey);
  return value ? value : "N/A";
}

}  // namespace

std::string FileSizeText(int64_t bytes) {
  // Thresholds are inclusive: 1024 gives "1024 Byte", 1025 gives "1.00 KB", and 1048576 gives
  // "1024.00 KB".
  if (bytes <= 1024) return Format("%d Byte", static_cast<int>(bytes));
  if (bytes <= 1048576) return Format("%.2f KB", bytes / 1024.0);
  if (bytes <= 1073741824) return Format("%.2f MB", bytes / 1048576.0);
  return Format("%.2f GB", bytes / 1073741824.0);
}

std::string DurationText(int64_t microseconds) {
  // 3723004000 µs → 3723004 ms → "01:02:03.004"; hours are not wrapped at 24.
  const int64_t milliseconds = microseconds / 1000;
  return Format("%.2d:%.2d:%.2d.%.3d", static_cast<int>(milliseconds / 3600000),
                static_cast<int>(milliseconds / 60000 % 60), static_cast<int>(milliseconds / 1000 % 60),
                static_cast<int>(milliseconds % 1000));
}

std::string RateText(double value, const char* label) {
  // Digits are chosen from the value rounded to hundredths: 29.97 (2997) keeps two decimals, 25
  // (2500) shows "25", and 90000 (9000000, a multiple of 100000) shows "90k".
  const int64_t hundredths = std::llround(value * 100);
  if (hundredths % 100) return Format(", %3.2f %s", value, label);
  if (hundredths % (100 * 1000)) return Format(", %1.0f %s", value, label);
  return Format(", %1.0fk %s", value / 1000, label);
}

std::string TagDisplayName(const std::string& key) {
  // Linear, exact and case-sensitive match against the frame table.
  for (const auto& [frame, name] : kTagFrameNames)
    if (key == frame) return name;
  return key;
}

int64_t CreationTimestamp(const AVDictionary* tags) {
  const char* text = TagValue(tags, "creation_time");
  int64_t microseconds = 0;
  // Parsed as a date (flag 0) into microseconds, then truncated to seconds; a missing or
  // unparsable tag gives 0, so 0 means "none".
  if (!text || lav::av_parse_time(&microseconds, text, 0) < 0) return 0;
  return microseconds / AV_TIME_BASE;
}

std::vector<std::string> ReportLines(const AVFormatContext* context, const std::string& displayName,
                                     int64_t fileSize) {
  std::vector<std::string> lines;
  lines.push_back(Format("File Name: %s", displayName.c_str()));
  lines.push_back(Format("Format Name: %s", context->iformat->name));
  lines.push_back(Format("Format Long Name: %s", context->iformat->long_name ? context->iformat->long_name : ""));
  lines.push_back(Format("File Size: %s", FileSizeText(fileSize).c_str()));

  // An unset or negative duration prints "N/A", while an unset or negative start time leaves its
  // line out.
  if (context->duration != AV_NOPTS_VALUE && context->duration >= 0)
    lines.push_back(Format("Duration: %s", DurationText(context->duration).c_str()));
  else
    lines.push_back("Duration: N/A");
  if (context->start_time != AV_NOPTS_VALUE && context->start_time >= 0)
    lines.push_back("StartTime: " + SecondsText(context->start_time));
  // Integer kb/s: 128999 bits/s shows as 128.
  if (context->bit_rate >= 1)
    lines.push_back(Format("Bit Rate: %" PRId64 " kb/s", context->bit_rate / 1000));
  else
    lines.push_back("Bit Rate: N/A");

  // Only positive timestamps are shown, in local time; the line is dropped when conversion or
  // formatting fails.
  if (const int64_t timestamp = CreationTimestamp(context->metadata); timestamp > 0) {
    const time_t seconds = static_cast<time_t>(timestamp);
    struct tm local;
    char text[32];
    if (localtime_r(&seconds, &local) && std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local))
      lines.push_back(Format("Time Stamp: %s", text));
  }
  AddTagLines(context->metadata, "", lines);

  // Marks streams listed by a program, skipping out-of-range indices. A stream listed by two
  // programs is printed under each, and the final loop adds only streams no program listed.
  std::vector<bool> inProgram(context->nb_streams, false);
  for (unsigned p = 0; p < context->nb_programs; ++p) {
    const AVProgram* program = context->programs[p];
    lines.push_back(Format("Program %d %s@%s", program->id, ProgramTag(program, "service_provider", "provider_name"),
                           ProgramTag(program, "service_name", "name")));
    AddTagLines(program->metadata, "  ", lines);
    for (unsigned s = 0; s < program->nb_stream_indexes; ++s) {
      const unsigned index = program->stream_index[s];
      if (index >= context->nb_streams) continue;
      inProgram[index] = true;
      AddStream(context, index, lines);
    }
  }
  for (unsigned index = 0; index < context->nb_streams; ++index)
    if (!inProgram[index]) AddStream(context, index, lines);
  return lines;
}
