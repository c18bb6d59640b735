/*
 * Builds and runs a chain of bitstream filters for one stream. Open allocates one filter context
 * per entry, and each filter's input parameters and time base come from the output of the filter
 * before it, or from the stream for the first. OutputParameters and OutputTimeBase therefore
 * describe the last stage. Filter hands a packet to Run, which recurses stage by stage: each
 * packet a stage yields goes straight on to the next stage, and past the last stage it is moved
 * into a new packet appended to out. A null packet drains each stage in turn.
 */
#include "FFmpeg/BitstreamFilters.h"

#include "FFmpegLoader/LavError.h"
#include "FFmpegLogger/FFLogger.h"
#include "Platform/Format.h"

namespace {
// "name=options" → name and options.
std::pair<std::string, std::string> SplitEntry(const std::string& entry) {
  // Only the first '=' splits, so "name=a=b:c=d" gives name "name" and options "a=b:c=d". An entry
  // with no '=' has empty options.
  const size_t equals = entry.find('=');
  if (equals == std::string::npos) return {entry, std::string()};
  return {entry.substr(0, equals), entry.substr(equals + 1)};
}

TPacketPtr NewPacket() {
  TPacketPtr packet(lav::av_packet_alloc());
  if (!packet) throw FFmpegException("Not enough memory");
  return packet;
}
}  // namespace

void TBsfFree::operator()(AVBSFContext* context) const { lav::av_bsf_free(&context); }

void CheckBitstreamFilterName(const std::string& entry) {
  const std::string name = SplitEntry(entry).first;
  if (!lav::av_bsf_get_by_name(name.c_str()))
    throw FFmpegException(Format("Unknown bitstream filter %s", name.c_str()));
}

std::string TBitstreamFilterChain::FailureText(const std::string& name, int errorCode) const {
  return Format("%s failed for stream %d, codec %s", name.c_str(), streamIndex_, codecName_.c_str()) + ": " +
         MediaErrorText(errorCode);
}

void TBitstreamFilterChain::Open(const std::vector<std::string>& entries, const AVCodecParameters* parameters,
                                 AVRational timeBase, int streamIndex, const std::string& codecName) {
  filters_.clear();
  streamIndex_ = streamIndex;
  codecName_ = codecName;
  inputParameters_ = parameters;
  inputTimeBase_ = timeBase;
  for (const std::string& entry : entries) {
    CheckBitstreamFilterName(entry);
    const auto [name, options] = SplitEntry(entry);
    AVBSFContext* raw = nullptr;
    int result = lav::av_bsf_alloc(lav::av_bsf_get_by_name(name.c_str()), &raw);
    // Wrapped before the result is checked, so the context is freed on every later throw in this
    // iteration.
    TBsfPtr context(raw);
    if (result < 0) throw FFmpegException(FailureText(name, result));
    // Each filter starts from what the one before it hands on.
    const AVCodecParameters* in = filters_.empty() ? parameters : filters_.back().Context->par_out;
    const AVRational inTimeBase = filters_.empty() ? timeBase : filters_.back().Context->time_base_out;
    result = lav::avcodec_parameters_copy(context->par_in, in);
    if (result >= 0) {
      context->time_base_in = inTimeBase;
      // Options given to a filter that has no private options are refused with EINVAL rather than
      // dropped.
      if (!options.empty() && context->priv_data)
        result = lav::av_set_options_string(context->priv_data, options.c_str(), "=", ":");
      else if (!options.empty())
        result = AVERROR(EINVAL);
    }
    if (result >= 0) result = lav::av_bsf_init(context.get());
    if (result < 0) throw FFmpegException(FailureText(name, result));
    // Appended only after av_bsf_init, so the next entry reads a finished par_out and
    // time_base_out.
    filters_.push_back({name, std::move(context)});
  }
}

const AVCodecParameters* TBitstreamFilterChain::OutputParameters() const {
  return filters_.empty() ? inputParameters_ : filters_.back().Context->par_out;
}

AVRational TBitstreamFilterChain::OutputTimeBase() const {
  return filters_.empty() ? inputTimeBase_ : filters_.back().Context->time_base_out;
}

void TBitstreamFilterChain::Filter(AVPacket* packet, std::vector<TPacketPtr>& out, bool exitOnError) {
  Run(0, packet, out, exitOnError);
}

void TBitstreamFilterChain::Run(size_t index, AVPacket* packet, std::vector<TPacketPtr>& out, bool exitOnError) {
  // Past the last stage, a null packet (draining) simply ends. Any other packet's reference is
  // moved into a packet owned by out.
  if (index == filters_.size()) {
    if (!packet) return;
    TPacketPtr passed = NewPacket();
    lav::av_packet_move_ref(passed.get(), packet);
    out.push_back(std::move(passed));
    return;
  }
  TStage& stage = filters_[index];
  // The filter takes over a second reference; the first lets the packet go on unfiltered when it fails.
  TPacketPtr original;
  TPacketPtr sent;
  if (packet) {
    original = NewPacket();
    sent = NewPacket();
    lav::av_packet_move_ref(original.get(), packet);
    if (lav::av_packet_ref(sent.get(), original.get()) < 0) throw FFmpegException("Not enough memory");
  }
  // When draining, sent is null, and sending it tells the filter that the stream has ended.
  int result = lav::av_bsf_send_packet(stage.Context.get(), sent.get());
  TPacketPtr filtered = NewPacket();
  // Each packet received goes through the rest of the chain at once and is then unreferenced, so
  // filtered can receive the next one.
  while (result >= 0) {
    result = lav::av_bsf_receive_packet(stage.Context.get(), filtered.get());
    if (result < 0) break;
    Run(index + 1, filtered.get(), out, exitOnError);
    lav::av_packet_unref(filtered.get());
  }
  // EAGAIN means the filter wants more input, and EOF means it is drained. Only while draining is
  // the end passed on to the next stage, after this stage's last output.
  if (result == AVERROR(EAGAIN) || result == AVERROR_EOF) {
    if (!packet) Run(index + 1, nullptr, out, exitOnError);
    return;
  }
  const std::string message = FailureText(stage.Name, result);
  if (exitOnError) throw FFmpegException(message);
  FFLogger().Log(this, llError, message);
  // A filter that failed may have kept state of its own; starting it afresh lets the next packets through.
  lav::av_bsf_flush(stage.Context.get());
  // The untouched copy skips the failed stage. When draining, original is null, so the drain still
  // goes on through the remaining stages.
  Run(index + 1, original.get(), out, exitOnError);
}
