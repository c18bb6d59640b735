#include "FFmpeg/FilterGraph.h"

#include "FFmpegLoader/LavError.h"
#include "FFmpegLoader/LavOwners.h"

void ThrowFilterError(int errorCode) {
  if (errorCode == 0) throw FFmpegException("Error opening filters!");
  throw FFmpegException("Error opening filters: " + lav::ErrorText(errorCode));
}

AVFilterContext* AddFilter(AVFilterGraph* graph, const char* name, const std::string& args) {
  const AVFilter* filter = lav::avfilter_get_by_name(name);
  if (!filter) ThrowFilterError(AVERROR_FILTER_NOT_FOUND);
  AVFilterContext* context = nullptr;
  // Instance names are left to the graph: it numbers them, so two of a kind never clash.
  const int result =
      lav::avfilter_graph_create_filter(&context, filter, nullptr, args.empty() ? nullptr : args.c_str(),
                                        nullptr, graph);
  if (result < 0) ThrowFilterError(result);
  return context;
}

void LinkFilters(AVFilterContext* from, AVFilterContext* to) {
  const int result = lav::avfilter_link(from, 0, to, 0);
  if (result < 0) ThrowFilterError(result);
}

namespace {
TFilterInOutPtr Endpoint(const char* label, AVFilterContext* filter) {
  TFilterInOutPtr endpoint(lav::avfilter_inout_alloc());
  if (!endpoint) ThrowFilterError(AVERROR(ENOMEM));
  endpoint->name = lav::av_strdup(label);
  endpoint->filter_ctx = filter;
  endpoint->pad_idx = 0;
  endpoint->next = nullptr;
  if (!endpoint->name) ThrowFilterError(AVERROR(ENOMEM));
  return endpoint;
}
}  // namespace

void InsertChain(AVFilterGraph* graph, AVFilterContext* from, AVFilterContext* to, const std::string& chain) {
  if (chain.empty()) {
    LinkFilters(from, to);
    return;
  }
  // Seen from the chain: its open input "in" is fed by `from`, its open output "out" feeds `to`.
  AVFilterInOut* outputs = Endpoint("in", from).release();
  AVFilterInOut* inputs = Endpoint("out", to).release();
  const int result = lav::avfilter_graph_parse_ptr(graph, chain.c_str(), &inputs, &outputs, nullptr);
  // The parser consumes what it links and hands back the rest, which stays ours to free.
  TFilterInOutPtr restInputs(inputs);
  TFilterInOutPtr restOutputs(outputs);
  if (result < 0) ThrowFilterError(result);
}

void ConfigureGraph(AVFilterGraph* graph) {
  const int result = lav::avfilter_graph_config(graph, nullptr);
  if (result < 0) ThrowFilterError(result);
}
