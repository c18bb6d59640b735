/*
 * Allocates, opens and frees codec contexts, holding TCodecLock while they are opened and freed.
 * OpenDecoder chains the steps: find the decoder for the codec id, allocate, copy the stream
 * parameters, then open.
 */
#include "FFmpeg/CodecContext.h"

#include "FFmpegLoader/CodecLock.h"

void TOpenCodecFree::operator()(AVCodecContext* context) const {
  TCodecLock lock;
  lav::avcodec_free_context(&context);
}

TOpenCodecPtr AllocCodecContext(const AVCodec* codec) {
  TOpenCodecPtr context(lav::avcodec_alloc_context3(codec));
  if (context) context->thread_count = 0;  // automatic: the libraries pick one per core
  return context;
}

int OpenCodec(AVCodecContext* context, AVDictionary** options) {
  TCodecLock lock;
  // Opens with the codec the context was allocated for.
  return lav::avcodec_open2(context, context->codec, options);
}

TOpenCodecPtr OpenDecoder(const AVCodecParameters* parameters, int* error, AVDictionary** options) {
  const AVCodec* codec = lav::avcodec_find_decoder(parameters->codec_id);
  if (!codec) {
    *error = AVERROR_DECODER_NOT_FOUND;
    return nullptr;
  }
  TOpenCodecPtr context = AllocCodecContext(codec);
  if (!context) {
    *error = AVERROR(ENOMEM);
    return nullptr;
  }
  *error = lav::avcodec_parameters_to_context(context.get(), parameters);
  // Open is tried only after the parameters copied. On either failure the returned null drops
  // context, which is then freed under the lock.
  if (*error >= 0) *error = OpenCodec(context.get(), options);
  if (*error < 0) return nullptr;
  return context;
}
