// The set-up of a run before its first packet: stream tables, the choice of each output stream's source,
// copy or encoder preparation, codecs opened, headers written.
#include "FFmpeg/CustomFFmpeg.h"
#include "FFmpegLoader/LavError.h"
#include "FFmpegLogger/FFLogger.h"
#include "Platform/Format.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace {

void CopyTags(AVDictionary** to, const AVDictionary* from) {
  // Tags already on the output stream stay.
  lav::av_dict_copy(to, from, AV_DICT_DONT_OVERWRITE);
}

}  // namespace

// A looping input never ends on its own, so the run needs some other end: a recording time, a size
// limit, a video or audio frame count, or -shortest while at least one input does not loop. Unset
// limits hold their sentinels: the type's maximum, or 0 for the size. Example: two looping inputs
// with -shortest and no other limit give anyEnds false and limited false, and input #0 is
// reported.
void TCustomFFmpeg::CheckLoopingInputs() const {
  const TOptionState& state = Options();
  const bool anyEnds = std::any_of(inputs_.begin(), inputs_.end(), [](const TInputFile& in) { return !in.Loops; });
  const bool limited = state.RecordingTime != std::numeric_limits<int64_t>::max() || state.LimitFileSize > 0 ||
                       state.MaxVideoFrames != std::numeric_limits<int32_t>::max() ||
                       state.MaxAudioFrames != std::numeric_limits<int32_t>::max() || (state.Shortest && anyEnds);
  // The limit test does not depend on the file, so the error names the first looping input, and
  // one looping input without a limit is enough to stop the run.
  for (size_t file = 0; file < inputs_.size(); ++file)
    if (inputs_[file].Loops && !limited)
      throw FFmpegException(Format("Input file #%d is read in a loop (-loop_input) and nothing ends the task: give "
                                   "-t, -vframes, -aframes or -fs",
                                   static_cast<int>(file)));
}

// Needs at least one input, since outputs without a map read inputs_.front().
void TCustomFFmpeg::CopyMetadataAndChapters() {
  const TOptionState& state = Options();
  // Maps name outputs and inputs by the numbers a command line gives them.
  std::vector<const TOutputContainer*> mapped;  // joined inputs' output entries share one container
  // Every map is checked before any is applied, so an index out of range leaves all metadata
  // untouched.
  for (const TMetaDataMap& map : state.MetaDataMaps) {
    if (map.OutFile < 0 || map.OutFile >= static_cast<int>(outputs_.size()))
      throw FFmpegException(Format("Invalid output file index %d map_meta_data(%d,%d)", map.OutFile, map.OutFile,
                                   map.InFile));
    if (map.InFile < 0 || map.InFile >= static_cast<int>(inputs_.size()))
      throw FFmpegException(Format("Invalid input file index %d map_meta_data(%d,%d)", map.InFile, map.OutFile,
                                   map.InFile));
  }
  // With AV_DICT_DONT_OVERWRITE the first map that gives an output a key wins, and keys the output
  // already had stay. For example, maps (0,1) then (0,0) give output 0 the title of input 1 when
  // both inputs carry one.
  for (const TMetaDataMap& map : state.MetaDataMaps) {
    AVFormatContext* context = outputs_[map.OutFile].Container->Media.Context();
    lav::av_dict_copy(&context->metadata, inputs_[map.InFile].Media->Context()->metadata, AV_DICT_DONT_OVERWRITE);
    mapped.push_back(outputs_[map.OutFile].Container.get());
  }
  for (size_t file = 0; file < outputs_.size(); ++file) {
    // An output a map names takes its metadata from there only; the others from the first input, under
    // what the output was given.
    const TOutputContainer* container = outputs_[file].Container.get();
    // Compared by container, so an output entry that shares a mapped container is skipped as well.
    if (std::find(mapped.begin(), mapped.end(), container) != mapped.end()) continue;
    AVFormatContext* context = outputs_[file].Container->Media.Context();
    lav::av_dict_copy(&context->metadata, inputs_.front().Media->Context()->metadata, AV_DICT_DONT_OVERWRITE);
  }

  // Joined inputs share one output, and only the first input's time line is known before the run.
  const size_t outputCount = JoinMode() ? 1 : outputs_.size();
  const size_t inputCount = JoinMode() ? 1 : inputs_.size();
  // Each output gets the chapters of each input appended in input order. Two inputs and two
  // outputs outside join mode give every output the chapters of input 0 followed by those of input
  // 1.
  for (size_t file = 0; file < outputCount; ++file)
    for (size_t input = 0; input < inputCount; ++input)
      CopyChapters(inputs_[input], outputs_[file].Container->Media.Context());
}

// Returns at once when the input has no chapters, leaving the output's chapter array as it was.
void TCustomFFmpeg::CopyChapters(const TInputFile& input, AVFormatContext* output) const {
  const AVFormatContext* source = input.Media->Context();
  if (source->nb_chapters == 0) return;
  const TOptionState& state = Options();
  const bool limited = state.RecordingTime != std::numeric_limits<int64_t>::max();
  // The output's time line: the input's, moved by its offset and starting at the start time.
  const int64_t shift = state.StartTime - input.TsOffset;
  // Room for the existing chapters plus every source chapter is made at once, even if some are
  // skipped. The old pointers are moved over and only the old array is freed, so chapters copied
  // by earlier calls keep their place at the front.
  auto** chapters = static_cast<AVChapter**>(
      lav::av_mallocz((output->nb_chapters + source->nb_chapters) * sizeof(AVChapter*)));
  if (!chapters) throw FFmpegException("av_realloc fail");
  for (unsigned i = 0; i < output->nb_chapters; ++i) chapters[i] = output->chapters[i];
  lav::av_free(output->chapters);
  output->chapters = chapters;
  for (unsigned i = 0; i < source->nb_chapters; ++i) {
    const AVChapter* from = source->chapters[i];
    // Rescaled for each chapter because each chapter carries its own time base.
    const int64_t offset = lav::av_rescale_q(shift, AV_TIME_BASE_Q, from->time_base);
    const int64_t length = limited ? lav::av_rescale_q(state.RecordingTime, AV_TIME_BASE_Q, from->time_base)
                                   : std::numeric_limits<int64_t>::max();
    if (from->end < offset) continue;
    // Stops at the first chapter that starts after the recorded span, so no later chapter in the
    // source array is copied, even one that would start earlier.
    if (limited && from->start > length + offset) break;
    auto* to = static_cast<AVChapter*>(lav::av_mallocz(sizeof(AVChapter)));
    if (!to) throw FFmpegException("av_mallocz fail");
    to->id = from->id;
    to->time_base = from->time_base;
    to->start = std::max<int64_t>(0, from->start - offset);
    // Without a recording limit, length is the int64 maximum and the end is just moved by the
    // offset.
    to->end = std::min(length, from->end - offset);
    // The chapter is counted on the output before its metadata is copied, so when that copy fails
    // the chapter already belongs to the output.
    output->chapters[output->nb_chapters++] = to;
    if (lav::av_dict_copy(&to->metadata, from->metadata, 0) < 0) throw FFmpegException("av_mallocz fail");
  }
}

// Must run before SetupOutputStream, which reads the SourceIndex set here. Input streams get one
// entry per stream of every input file, in file order, so an entry's position is its global index.
// Output streams get one entry per configured stream of each output counted. With -map, map o
// feeds output stream o; without maps, ChooseSource picks a source by type.
void TCustomFFmpeg::BuildStreamTables() {
  TTaskRun& run = *run_;
  // A new task counts its pictures and previews from the start; callbacks and flags stay as set.
  hook_.Reset();
  hook_.SetDeinterlace(Options().Deinterlace);
  preview_.Reset();
  framesDropped_ = framesDuplicated_ = 0;
  for (size_t file = 0; file < inputs_.size(); ++file) {
    const AVFormatContext* context = inputs_[file].Media->Context();
    for (unsigned i = 0; i < context->nb_streams; ++i) {
      TInputStream stream;
      stream.FileIndex = static_cast<int>(file);
      stream.Stream = context->streams[i];
      run.InputStreams.push_back(stream);
    }
  }
  // One end flag per input file, all false at the start.
  run.InputEnded.assign(inputs_.size(), false);

  // Joined inputs share one output: its streams are made once and take each input in turn as their source.
  const size_t outputCount = JoinMode() ? 1 : outputs_.size();
  for (size_t file = 0; file < outputCount; ++file) {
    TOutputContainer& container = *outputs_[file].Container;
    if (container.Streams.empty()) throw FFmpegException(Format("Output file #%d does not contain any stream", static_cast<int>(file)));
    for (size_t i = 0; i < container.Streams.size(); ++i) {
      auto stream = std::make_unique<TOutputStream>();
      stream->FileIndex = static_cast<int>(file);
      stream->Index = static_cast<int>(i);
      stream->Container = &container;
      stream->Setup = &container.Streams[i];
      run.OutputStreams.push_back(std::move(stream));
    }
  }

  const TOptionState& state = Options();
  // Maps are positional: three output streams need exactly three maps, and the first map feeds
  // output stream 0.
  if (!state.StreamMaps.empty() && state.StreamMaps.size() != run.OutputStreams.size())
    throw FFmpegException("Number of stream maps must match number of output streams");
  // Turns a file number and a stream number, as a command line gives them, into the stream's
  // position in InputStreams, or -1 when there is no such stream.
  const auto findInput = [&](int file, int index) {
    for (size_t i = 0; i < run.InputStreams.size(); ++i)
      if (run.InputStreams[i].FileIndex == file && run.InputStreams[i].Stream->index == index) return static_cast<int>(i);
    return -1;
  };
  for (size_t o = 0; o < run.OutputStreams.size(); ++o) {
    TOutputStream& out = *run.OutputStreams[o];
    const AVMediaType type = out.Setup->Type;
    int source = -1;
    if (!state.StreamMaps.empty()) {
      const TStreamMap& map = state.StreamMaps[o];
      source = findInput(map.FileIndex, map.StreamIndex);
      if (source < 0) throw FFmpegException(Format("Could not find input stream #%d.%d", map.FileIndex, map.StreamIndex));
      // The sync stream is only checked to exist; nothing here keeps it.
      if (findInput(map.SyncFileIndex, map.SyncStreamIndex) < 0)
        throw FFmpegException(Format("Could not find sync stream #%d.%d", map.SyncFileIndex, map.SyncStreamIndex));
      const AVMediaType sourceType = run.InputStreams[source].Stream->codecpar->codec_type;
      // An output stream of unknown type accepts a source of any type.
      if (type != AVMEDIA_TYPE_UNKNOWN && sourceType != type)
        throw FFmpegException(Format("Codec type mismatch for mapping #%d.%d (%s) -> #%d.%d (%s)", map.FileIndex,
                                     map.StreamIndex, MediaTypeName(sourceType), out.FileIndex, out.Index,
                                     MediaTypeName(type)));
    } else {
      // In join mode the source is taken from file 0 only, and each further file gets its own
      // source of the same type. JoinSources then has one entry per input, with -1 where a file
      // has no such stream. Only a missing source in file 0 throws.
      source = ChooseSource(type, JoinMode() ? 0 : -1);
      if (JoinMode()) {
        if (out.Setup->Copy) throw FFmpegException("Joined inputs cannot be copied: their streams are encoded");
        for (size_t file = 0; file < inputs_.size(); ++file) {
          const int one = file == 0 ? source : ChooseSource(type, static_cast<int>(file));
          out.JoinSources.push_back(one);
          // Clearing Discard marks the stream to be read and also makes ChooseSource pass it over,
          // so the first choice never gives two output streams the same stream.
          if (one >= 0) run.InputStreams[one].Discard = false;
        }
      }
      if (source < 0)
        throw FFmpegException(Format("Could not find input stream matching output stream #%d.%d (%s)", out.FileIndex,
                                     out.Index, MediaTypeName(type)));
    }
    out.SourceIndex = source;
    run.InputStreams[source].Discard = false;
    out.Active = true;
  }
}

// Candidates are streams of the type that the container does not discard entirely, that no output
// has taken yet and, when file is 0 or more, that belong to that file. Rank 1 goes to the stream
// av_find_best_stream names for its file, and the strict comparison keeps the earliest candidate
// of the higher rank. Example: for audio streams 1 and 2 of one file where the best is 2, stream 1
// is taken at rank 0, then stream 2 replaces it at rank 1.
int TCustomFFmpeg::ChooseSource(AVMediaType type, int file) const {
  const TTaskRun& run = *run_;
  // The unused stream of that kind its container thinks best (the libraries no longer tell how many frames
  // probing saw); else the last of that kind.
  int source = -1;
  int best = -1;
  for (size_t i = 0; i < run.InputStreams.size(); ++i) {
    const TInputStream& in = run.InputStreams[i];
    if (in.Stream->codecpar->codec_type != type || in.Stream->discard == AVDISCARD_ALL) continue;
    if ((file >= 0 && in.FileIndex != file) || !in.Discard) continue;
    AVFormatContext* context = inputs_[in.FileIndex].Media->Context();
    const int rank = lav::av_find_best_stream(context, type, -1, -1, nullptr, 0) == in.Stream->index ? 1 : 0;
    if (rank > best) {
      best = rank;
      source = static_cast<int>(i);
    }
  }
  // Runs only when nothing was found and no file was given. This pass ignores Discard, so the
  // stream it returns may already feed another output.
  for (size_t i = 0; source < 0 && file < 0 && i < run.InputStreams.size(); ++i) {
    const TInputStream& in = run.InputStreams[i];
    if (in.Stream->codecpar->codec_type == type && in.Stream->discard != AVDISCARD_ALL) source = static_cast<int>(i);
  }
  return source;
}

// Runs after BuildStreamTables and before OpenDecoders, which opens only the streams this method
// marks DecodingNeeded. The stream's tags and disposition come from its source in both branches.
void TCustomFFmpeg::SetupOutputStream(TOutputStream& out) {
  TInputStream& in = run_->InputStreams[out.SourceIndex];
  AVStream* stream = out.Setup->Stream;
  const AVCodecParameters* source = in.Stream->codecpar;
  CopyTags(&stream->metadata, in.Stream->metadata);
  stream->disposition = in.Stream->disposition;

  // A copied stream's frames are never decoded, so volume change, the custom hook and bitmap
  // previews, which all need decoded frames, are refused.
  if (out.Setup->Copy) {
    if (source->codec_type == AVMEDIA_TYPE_AUDIO && Options().AudioVolume != TAudioPath::kUnchangedVolume)
      throw FFmpegException("-acodec copy and -vol are incompatible (frames are not decoded)");
    if (source->codec_type == AVMEDIA_TYPE_VIDEO && hook_.HookActive())
      throw FFmpegException("-vcodec copy and CustomHook are incompatible (frames are not decoded)");
    if (source->codec_type == AVMEDIA_TYPE_VIDEO && (preview_.Flags() & TFramePreview::kPreviewBitmap))
      throw FFmpegException("-vcodec copy and PostHooks are incompatible (frames are not decoded)");
    const AVRational aspect = stream->sample_aspect_ratio;
    const int result = lav::avcodec_parameters_copy(stream->codecpar, source);
    if (result < 0) throw FFmpegException(MediaErrorText(result));
    // The container's own tag for the codec unless the input's tag means the same codec there.
    const AVOutputFormat* format = out.Container->Media.Context()->oformat;
    // The input's codec tag is kept only when the container has a tag for this codec and the input
    // tag maps back to the same codec id. Otherwise it is set to 0, which leaves the muxer to pick
    // its own. Containers without a tag table keep the input tag.
    if (format->codec_tag) {
      unsigned tag = 0;
      if (!lav::av_codec_get_tag2(format->codec_tag, source->codec_id, &tag) ||
          lav::av_codec_get_id(format->codec_tag, source->codec_tag) != source->codec_id)
        stream->codecpar->codec_tag = 0;
    }
    // A positive video aspect already on the output stream is kept; audio, subtitles and unset
    // aspects take the input stream's aspect.
    if (source->codec_type == AVMEDIA_TYPE_VIDEO && aspect.num > 0) stream->sample_aspect_ratio = aspect;
    else stream->sample_aspect_ratio = in.Stream->sample_aspect_ratio;
    stream->time_base = in.Stream->time_base;
    stream->avg_frame_rate = in.Stream->avg_frame_rate;
    return;
  }

  // The source and every join source of an encoded stream are marked for decoding; join sources of
  // -1 are skipped.
  in.DecodingNeeded = true;
  for (int later : out.JoinSources)
    if (later >= 0) run_->InputStreams[later].DecodingNeeded = true;
  AVCodecContext* encoder = out.Setup->Encoder.get();
  if (encoder->codec_type == AVMEDIA_TYPE_VIDEO && source->format == AV_PIX_FMT_NONE)
    throw FFmpegException("Video pixel format is unknown, stream cannot be encoded");
}

// Needs OpenDecoders first, because the video path, the audio path and the subtitle header all
// read the source's opened decoder. Copied streams return at once.
void TCustomFFmpeg::OpenEncoder(TOutputStream& out) {
  if (out.Setup->Copy) return;
  AVCodecContext* encoder = out.Setup->Encoder.get();
  const TInputStream& in = run_->InputStreams[out.SourceIndex];
  if (!encoder->codec) {
    const std::string message = Format("Encoder (codec id %d) not found for output stream #%d.%d (%s)",
                                       encoder->codec_id, out.FileIndex, out.Index, MediaTypeName(encoder->codec_type));
    FFLogger().Log(this, llError, message);
    throw FFmpegException(message);
  }
  const TOptionState& state = Options();
  if (encoder->codec_type == AVMEDIA_TYPE_VIDEO) {
    TVideoPathSource source;
    source.Width = in.Decoder->width;
    source.Height = in.Decoder->height;
    source.PixelFormat = in.Decoder->pix_fmt;
    // Frames enter the video path timed in AV_TIME_BASE units.
    source.TimeBase = AV_TIME_BASE_Q;
    source.SampleAspect = in.Decoder->sample_aspect_ratio;
    TVideoPathTarget target;
    target.CropLeft = state.CropLeft;
    target.CropTop = state.CropTop;
    target.CropRight = state.CropRight;
    target.CropBottom = state.CropBottom;
    target.Filters = state.VideoFilters;
    target.Width = encoder->width;
    target.Height = encoder->height;
    target.PixelFormats = {encoder->pix_fmt};
    target.ScalerFlags = Generic().ScalerFlags();
    out.Video.Open(source, target);
    // A user chain may change the size: the encoder takes what comes out.
    encoder->width = out.Video.OutputWidth();
    encoder->height = out.Video.OutputHeight();
    // An aspect already set on the encoder is kept; only a zero or negative one takes the path's
    // output aspect. The stream is then given whatever aspect the encoder ends with.
    if (encoder->sample_aspect_ratio.num <= 0) encoder->sample_aspect_ratio = out.Video.OutputSampleAspect();
    out.Setup->Stream->sample_aspect_ratio = encoder->sample_aspect_ratio;
  }
  if (encoder->codec_type == AVMEDIA_TYPE_SUBTITLE && in.Decoder->subtitle_header_size > 0) {
    // Text subtitle encoders write the styles the decoder read.
    const int size = in.Decoder->subtitle_header_size;
    // One byte more than the header, zero-filled, so the copied styles end with a terminating
    // zero.
    encoder->subtitle_header = static_cast<uint8_t*>(lav::av_mallocz(size + 1));
    if (!encoder->subtitle_header) throw FFmpegException("Not enough memory");
    std::memcpy(encoder->subtitle_header, in.Decoder->subtitle_header, size);
    encoder->subtitle_header_size = size;
  }
  if (encoder->codec_type == AVMEDIA_TYPE_VIDEO) {
    // Counted over every output stream, as the pass log names are.
    const auto& streams = run_->OutputStreams;
    // The position of out among all output streams: with outputs holding [audio, video] and
    // [video], the second file's video is number 2. out must be in OutputStreams, since the loop
    // has no other stop.
    int global = 0;
    while (streams[global].get() != &out) ++global;
    out.PassLog.Open(state.Pass, state.PassLogFileName, global, encoder);
  }
  AVDictionary* options = nullptr;
  // The setup's options are copied so OpenCodec can remove the ones it uses. Whatever remains is
  // logged as unused, and the setup's own dictionary is left unchanged.
  lav::av_dict_copy(&options, out.Setup->EncoderOptions.get(), 0);
  const int result = OpenCodec(encoder, &options);
  TGenericOptions::LogUnused(this, options, out.Setup->EncoderName);
  lav::av_dict_free(&options);
  if (result < 0) {
    const std::string message = Format(
        "Error while opening encoder for output stream #%d.%d (%s) - maybe incorrect parameters such as bit_rate, "
        "rate, width or height. Please check error log message to find out more detail information.",
        out.FileIndex, out.Index, MediaTypeName(encoder->codec_type));
    FFLogger().Log(this, llError, message);
    throw FFmpegException(message);
  }
  // The context now belongs to encoders_ and Setup->Encoder is left empty; out.Encoder keeps the
  // raw pointer.
  encoders_.push_back(std::move(out.Setup->Encoder));
  out.Encoder = encoder;
  // Taken after OpenCodec, so the header byte count and the stream's parameters include the
  // extradata the open left on the encoder.
  run_->HeaderBytes += encoder->extradata_size;
  const int copied = lav::avcodec_parameters_from_context(out.Setup->Stream->codecpar, encoder);
  if (copied < 0) throw FFmpegException(MediaErrorText(copied));
  // The encoder's rate and buffer limits: program-stream muxers size the mux rate and buffers from them.
  for (int i = 0; i < encoder->nb_coded_side_data; ++i) {
    const AVPacketSideData& data = encoder->coded_side_data[i];
    uint8_t* to = lav::av_stream_new_side_data(out.Setup->Stream, data.type, data.size);
    if (!to) throw FFmpegException("Not enough memory");
    std::memcpy(to, data.data, data.size);
  }
  out.Setup->Stream->time_base = encoder->time_base;
  if (encoder->codec_type == AVMEDIA_TYPE_VIDEO) {
    out.Setup->Stream->avg_frame_rate = encoder->framerate;
    // Whether the container allows a variable frame rate comes from its AVFMT_VARIABLE_FPS flag
    // and is given to the sync object together with the sync method.
    const bool variable = out.Container->Media.Context()->oformat->flags & AVFMT_VARIABLE_FPS;
    out.Sync.emplace(state.VideoSyncMethod, variable, state.Verbosity, this);
  }
  if (encoder->codec_type == AVMEDIA_TYPE_AUDIO) {
    TAudioPathFormat from{in.Decoder->sample_rate, in.Decoder->sample_fmt, TChannelLayout(in.Decoder->ch_layout)};
    TAudioPathFormat to{encoder->sample_rate, encoder->sample_fmt, TChannelLayout(encoder->ch_layout)};
    // An encoder that takes any frame size gets 0 as the audio path's frame size. Others get their
    // fixed frame_size, so an encoder reporting 1024 gets 1024.
    const bool anySize = encoder->codec->capabilities & AV_CODEC_CAP_VARIABLE_FRAME_SIZE;
    out.Audio.Open(from, to, anySize ? 0 : encoder->frame_size, state.AudioVolume);
  }
}

// Opens a decoder for every input stream marked DecodingNeeded and for no other. The contexts are
// owned by decoders_, and in.Decoder keeps the raw pointer.
void TCustomFFmpeg::OpenDecoders() {
  for (TInputStream& in : run_->InputStreams) {
    if (!in.DecodingNeeded) continue;
    const AVCodecParameters* parameters = in.Stream->codecpar;
    const int file = in.FileIndex, index = in.Stream->index;
    // A decoder chosen for that input file and stream wins. Indices at or above kMaxStreams have
    // no such slot and use the default decoder for the codec id.
    const AVCodec* codec = index < kMaxStreams ? inputs_[file].Decoders[index] : nullptr;
    if (!codec) codec = lav::avcodec_find_decoder(parameters->codec_id);
    if (!codec)
      throw FFmpegException(Format("Decoder (codec id %d) not found for input stream #%d.%d (%s)",
                                   parameters->codec_id, file, index, MediaTypeName(parameters->codec_type)));
    TOpenCodecPtr decoder = AllocCodecContext(codec);
    if (!decoder) throw FFmpegException("Not enough memory");
    int result = lav::avcodec_parameters_to_context(decoder.get(), parameters);
    decoder->thread_count = Options().ThreadCount;
    decoder->pkt_timebase = in.Stream->time_base;
    TDictionaryPtr options = Generic().CodecOptions(parameters->codec_type);
    AVDictionary* raw = options.release();
    // A failed parameter copy skips the open but still reaches the same error; the options
    // dictionary is freed either way.
    if (result >= 0) result = OpenCodec(decoder.get(), &raw);
    lav::av_dict_free(&raw);
    if (result < 0)
      throw FFmpegException(Format("Error while opening decoder for input stream #%d.%d (%s)", file, index,
                                   MediaTypeName(parameters->codec_type)));
    in.Decoder = decoder.get();
    decoders_.push_back(std::move(decoder));
  }
}

// Runs after every encoder is open, since each stream's parameters come from its encoder.
// Containers whose header is already written are skipped, so a repeat call writes nothing twice.
void TCustomFFmpeg::WriteHeaders() {
  // Joined inputs share one output: its streams are made once and take each input in turn as their source.
  const size_t outputCount = JoinMode() ? 1 : outputs_.size();
  for (size_t file = 0; file < outputCount; ++file) {
    TOutputContainer& container = *outputs_[file].Container;
    if (container.Media.HeaderWritten()) continue;
    // Checked again here: the output may have become a link to an input since it was set up.
    if (const int input = InputWithSameFile(container.Media.Url()); input >= 0)
      throw FFmpegException(Format("%s: the output file is input file #%d (%s); choose another output name",
                                   container.FileName.c_str(), input, inputs_[input].FileName.c_str()));
    // A non-empty string from OnOutputCheck refuses the output and becomes the error text.
    if (OnOutputCheck)
      if (const std::string refusal = OnOutputCheck(container.Media.Url(), container.FileName); !refusal.empty())
        throw FFmpegException(refusal);
    AVDictionary* options = nullptr;
    // Copied and logged in the same way as the encoder options, so the container's own dictionary
    // is left unchanged.
    lav::av_dict_copy(&options, container.FormatOptions.get(), 0);
    const int result = container.Media.WriteHeader(&options);
    TGenericOptions::LogUnused(this, options, container.Media.Context()->oformat->name);
    lav::av_dict_free(&options);
    if (result < 0) {
      // A file that could not be made or written is not a matter of codec parameters.
      if (container.Media.FileFailed()) throw FFmpegException(container.FileName + ": " + MediaErrorText(result));
      FFLogger().Log(this, llError, container.FileName + ": " + MediaErrorText(result));
      throw FFmpegException(Format("Could not write header for output file #%d (incorrect codec parameters ?)",
                                   static_cast<int>(file)));
    }
  }
  // Bitstream filters are opened after the headers, with each stream's time base as it stands
  // then; streams without filters get none.
  for (auto& out : run_->OutputStreams) {
    const TOutputStreamSetup& setup = *out->Setup;
    if (setup.BitstreamFilters.empty()) continue;
    out->Bitstream.Open(setup.BitstreamFilters, setup.Stream->codecpar, setup.Stream->time_base, setup.Stream->index,
                        setup.Copy ? "copy" : setup.EncoderName);
  }
}
