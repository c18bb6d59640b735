/*
 * Gives engine tests frames two ways: ClipDecoder demuxes a generated clip and decodes one stream,
 * and the painting helpers allocate frames and write bytes by the pixel-format descriptor's
 * planes, steps and offsets. PictureBytes packs a frame's visible bytes so two frames compare by
 * content.
 */
#include "support/MediaFrames.h"

#include "FFmpegLoader/CodecLock.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

// Each failure returns early with decoder_ still null, so IsOpen is false and Next returns false
// at once.
ClipDecoder::ClipDecoder(const std::string& clip, AVMediaType type) : packet_(lav::av_packet_alloc()) {
  const int opened = input_.Open(MediaPath(clip), nullptr, nullptr);
  if (opened < 0) {
    ADD_FAILURE() << clip << ": " << opened;
    return;
  }
  {
    TCodecLock lock;
    if (lav::avformat_find_stream_info(input_.Context(), nullptr) < 0) {
      ADD_FAILURE() << clip << ": no stream information";
      return;
    }
  }
  const int index = lav::av_find_best_stream(input_.Context(), type, -1, -1, nullptr, 0);
  if (index < 0) {
    ADD_FAILURE() << clip << ": no stream of type " << type;
    return;
  }
  stream_ = input_.Context()->streams[index];
  int error = 0;
  decoder_ = OpenDecoder(stream_->codecpar, &error);
  // On success the decoder gets the stream's time base, the unit of the packet timestamps it
  // carries into frames.
  if (!decoder_) ADD_FAILURE() << clip << ": decoder error " << error;
  else decoder_->pkt_timebase = stream_->time_base;
}

// Receives first. EAGAIN means the decoder wants input, so packets are read until one of this
// stream arrives, and other streams' packets are released unsent. At end of file a null packet
// starts draining, and once drained the decoder's end code makes it return false.
bool ClipDecoder::Next(AVFrame* frame) {
  if (!decoder_) return false;
  for (;;) {
    const int received = lav::avcodec_receive_frame(decoder_.get(), frame);
    if (received >= 0) return true;
    if (received != AVERROR(EAGAIN)) return false;
    if (flushed_) return false;
    while (true) {
      if (lav::av_read_frame(input_.Context(), packet_.get()) < 0) {
        lav::avcodec_send_packet(decoder_.get(), nullptr);
        flushed_ = true;
        break;
      }
      const bool ours = packet_->stream_index == stream_->index;
      if (ours) lav::avcodec_send_packet(decoder_.get(), packet_.get());
      lav::av_packet_unref(packet_.get());
      if (ours) break;
    }
  }
}

// For white (255, 255, 255), Y = 16 + 219 = 235 and U = V = 128 + 0 = 128; black gives 16, 128,
// 128. Alpha is always 255.
TComponents YuvOf(int red, int green, int blue) {
  const auto component = [](double value) { return static_cast<int>(std::lround(value)); };
  return {component(16 + (65.481 * red + 128.553 * green + 24.966 * blue) / 255),
          component(128 + (-37.797 * red - 74.203 * green + 112.0 * blue) / 255),
          component(128 + (112.0 * red - 93.786 * green - 18.214 * blue) / 255), 255};
}

void FillRect(AVFrame* frame, int left, int top, int right, int bottom, const TComponents& colour) {
  const AVPixFmtDescriptor* descriptor = lav::av_pix_fmt_desc_get(static_cast<AVPixelFormat>(frame->format));
  ASSERT_NE(descriptor, nullptr);
  for (int c = 0; c < descriptor->nb_components; ++c) {
    const AVComponentDescriptor& component = descriptor->comp[c];
    ASSERT_EQ(component.depth, 8) << "8-bit formats only";
    // Chroma of YUV formats sits on a subsampled grid; RGB components and luma and alpha do not.
    const bool chroma = !(descriptor->flags & AV_PIX_FMT_FLAG_RGB) && (c == 1 || c == 2);
    const int shiftX = chroma ? descriptor->log2_chroma_w : 0;
    const int shiftY = chroma ? descriptor->log2_chroma_h : 0;
    // Left edges round down and right edges round up to the subsampled grid, so a chroma sample is
    // painted when it covers any painted luma sample: with shift 1, left 3 gives 1 and right 5
    // gives -((-5) >> 1) = 3, painting chroma columns 1 and 2.
    const int x0 = left >> shiftX, x1 = -((-right) >> shiftX);
    const int y0 = top >> shiftY, y1 = -((-bottom) >> shiftY);
    for (int y = y0; y < y1; ++y) {
      uint8_t* row = frame->data[component.plane] + static_cast<ptrdiff_t>(y) * frame->linesize[component.plane];
      for (int x = x0; x < x1; ++x) row[x * component.step + component.offset] = static_cast<uint8_t>(colour[c]);
    }
  }
}

TFramePtr SolidFrame(AVPixelFormat format, int width, int height, const TComponents& colour) {
  TFramePtr frame(lav::av_frame_alloc());
  frame->format = format;
  frame->width = width;
  frame->height = height;
  EXPECT_GE(lav::av_frame_get_buffer(frame.get(), 0), 0);
  FillRect(frame.get(), 0, 0, width, height, colour);
  return frame;
}

TFramePtr PatternFrame(AVPixelFormat format, int width, int height) {
  TFramePtr frame(lav::av_frame_alloc());
  frame->format = format;
  frame->width = width;
  frame->height = height;
  EXPECT_GE(lav::av_frame_get_buffer(frame.get(), 0), 0);
  const AVPixFmtDescriptor* descriptor = lav::av_pix_fmt_desc_get(format);
  // The first component's depth sets the masking for every plane: at 10 bits the high byte is
  // masked with 3, so each component reads as at most 1023.
  const int depth = descriptor->comp[0].depth;
  const bool yuv = !(descriptor->flags & AV_PIX_FMT_FLAG_RGB);
  for (int plane = 0; plane < 4 && frame->data[plane]; ++plane) {
    // Chroma planes of YUV formats round the height up by the subsampling, and every row is filled
    // over its whole linesize, padding included.
    const int rows = yuv && (plane == 1 || plane == 2) ? -((-height) >> descriptor->log2_chroma_h) : height;
    for (int y = 0; y < rows; ++y) {
      uint8_t* row = frame->data[plane] + static_cast<ptrdiff_t>(y) * frame->linesize[plane];
      for (int x = 0; x < frame->linesize[plane]; ++x) {
        const uint32_t hash =
            (static_cast<uint32_t>(x) * 2654435761u) ^ (static_cast<uint32_t>(y + 97 * plane) * 40503u);
        row[x] = static_cast<uint8_t>(hash >> 13);
        // The high byte of a little-endian component deeper than 8 bits keeps to the component's range.
        if (depth > 8 && x % 2 == 1) row[x] &= static_cast<uint8_t>((1 << (depth - 8)) - 1);
      }
    }
  }
  return frame;
}

std::string PictureBytes(const AVFrame* frame) {
  const auto format = static_cast<AVPixelFormat>(frame->format);
  // Alignment 1 packs rows with no padding: yuv420p at 5 × 3 takes 15 luma bytes plus two chroma
  // planes of 3 × 2, 27 bytes in all.
  const int size = lav::av_image_get_buffer_size(format, frame->width, frame->height, 1);
  EXPECT_GT(size, 0);
  std::string bytes(static_cast<size_t>(std::max(size, 0)), '\0');
  EXPECT_GE(lav::av_image_copy_to_buffer(reinterpret_cast<uint8_t*>(bytes.data()), size, frame->data,
                                         frame->linesize, format, frame->width, frame->height, 1),
            0);
  return bytes;
}
