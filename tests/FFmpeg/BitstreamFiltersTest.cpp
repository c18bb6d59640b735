/*
 * Tests the bitstream filter chain on the video packets of clip.mkv. The fixture opens the clip,
 * picks its best video stream and reads that stream's packets in file order. Because each
 * VideoPackets call carries on from where the input last stopped, a test that wants the same
 * packets again has to seek back first. Each test opens a TBitstreamFilterChain, hands it packets
 * through Filter, then checks the packets it gives back, the errors it raises and the lines it
 * logs.
 */
#include "FFmpeg/BitstreamFilters.h"

#include "FFmpegLoader/LavError.h"
#include "UnicodeProtocol/MediaIO.h"
#include "support/EngineTest.h"
#include "support/TempDir.h"

#include <algorithm>
#include <string>
#include <vector>

namespace {

class BitstreamFiltersTest : public EngineTest {
protected:
  void SetUp() override {
    EngineTest::SetUp();
    // A failed ASSERT in SetUp ends the test before its body runs, so every test can take the open
    // input and a valid `video` for granted.
    ASSERT_EQ(input.Open(MediaPath("clip.mkv"), nullptr, nullptr), 0);
    // Returns a negative error code when the clip has no video stream, which the next assertion
    // catches.
    video = lav::av_find_best_stream(input.Context(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    ASSERT_GE(video, 0);
  }
  AVStream* Video() const { return input.Context()->streams[video]; }
  // The video stream's packets, up to `count`.
  std::vector<TPacketPtr> VideoPackets(size_t count) {
    std::vector<TPacketPtr> packets;
    // One scratch packet is reused for every read. Moving its reference into a fresh packet leaves
    // it blank for the next read. The unref releases packets of other streams.
    TPacketPtr packet(lav::av_packet_alloc());
    // Stops early at the end of the file, so the result can hold fewer than `count` packets.
    while (packets.size() < count && lav::av_read_frame(input.Context(), packet.get()) >= 0) {
      if (packet->stream_index == video) {
        packets.emplace_back(lav::av_packet_alloc());
        lav::av_packet_move_ref(packets.back().get(), packet.get());
      }
      lav::av_packet_unref(packet.get());
    }
    return packets;
  }
  static bool StartsWithStartCode(const AVPacket* packet) {
    const uint8_t* d = packet->data;
    // Accepts a three-byte (00 00 01) or four-byte (00 00 00 01) start code. Requiring size > 4
    // keeps d[3] in range. A length prefix such as 00 00 12 34 fails because d[2] is 0x12.
    return packet->size > 4 && d[0] == 0 && d[1] == 0 && (d[2] == 1 || (d[2] == 0 && d[3] == 1));
  }

  // The NAL unit types after each start code, in order.
  static std::vector<int> NalTypes(const AVPacket* packet) {
    std::vector<int> types;
    // A four-byte start code is found at its last three bytes. The bound i + 3 < size keeps the
    // type byte inside the packet.
    for (int i = 0; i + 3 < packet->size; ++i)
      if (packet->data[i] == 0 && packet->data[i + 1] == 0 && packet->data[i + 2] == 1) {
        // The low five bits of the byte after the start code are the H.264 NAL unit type.
        types.push_back(packet->data[i + 3] & 0x1f);
        // Together with the loop's ++i this moves i to the type byte, so the scan does not match
        // the same start code again.
        i += 2;
      }
    return types;
  }

  TMediaInput input;
  int video = -1;
};

TEST_F(BitstreamFiltersTest, LengthPrefixedH264BecomesAnnexB) {
  ASSERT_EQ(Video()->codecpar->codec_id, AV_CODEC_ID_H264);
  for (const std::vector<std::string>& entries :
       {std::vector<std::string>{"h264_mp4toannexb"}, std::vector<std::string>{"null", "h264_mp4toannexb", "null"}}) {
    SCOPED_TRACE(entries.size());
    TBitstreamFilterChain chain;
    // The stream index 0 and codec name "copy" are only used in the chain's error messages.
    chain.Open(entries, Video()->codecpar, Video()->time_base, 0, "copy");
    std::vector<TPacketPtr> out;
    auto packets = VideoPackets(10);
    ASSERT_EQ(packets.size(), 10u);
    // The stream stores length prefixes, not start codes.
    ASSERT_FALSE(StartsWithStartCode(packets[0].get()));
    for (TPacketPtr& packet : packets) {
      chain.Filter(packet.get(), out);
      EXPECT_EQ(packet->size, 0);  // taken over
    }
    // A null packet flushes whatever the filters still hold.
    chain.Filter(nullptr, out);
    ASSERT_EQ(out.size(), 10u);
    for (const TPacketPtr& packet : out) EXPECT_TRUE(StartsWithStartCode(packet.get()));
    // The key frame now carries the parameter sets in band: sequence (7) and picture (8) before the slice (5).
    const std::vector<int> types = NalTypes(out[0].get());
    // Yields the position of the first NAL unit of that type, or types.size() when the type is
    // absent. So the checks below also require a slice to be present.
    const auto at = [&](int type) { return std::find(types.begin(), types.end(), type) - types.begin(); };
    EXPECT_LT(at(7), at(5));
    EXPECT_LT(at(8), at(5));
    EXPECT_LT(at(5), static_cast<ptrdiff_t>(types.size()));
    EXPECT_EQ(chain.OutputParameters()->codec_id, AV_CODEC_ID_H264);
    // Rewinds to the start so the second set of entries filters the same first ten packets.
    lav::av_seek_frame(input.Context(), -1, 0, AVSEEK_FLAG_BACKWARD);
  }
}

TEST_F(BitstreamFiltersTest, NamesAndOptionsTheLibrariesRefuse) {
  // One chain is reopened for every case, and each Open is expected to throw.
  TBitstreamFilterChain chain;
  struct Case {
    std::vector<std::string> entries;
    std::string message;  // or its start
  };
  // Messages are compared by prefix, because the libraries' own reason follows the colon.
  const Case cases[] = {
      {{"no_such_filter"}, "Unknown bitstream filter no_such_filter"},
      {{"null", "no_such_filter=x"}, "Unknown bitstream filter no_such_filter"},
      {{"h264_mp4toannexb=no_such_option=1"}, "h264_mp4toannexb failed for stream 3, codec libx264: "},
      // The filter does not take the stream's codec.
      {{"mpeg4_unpack_bframes"}, "mpeg4_unpack_bframes failed for stream 3, codec libx264: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    try {
      // Stream 3 and "libx264" need not match the clip. They are passed to show that the message
      // reports the values it was given.
      chain.Open(c.entries, Video()->codecpar, Video()->time_base, 3, "libx264");
      ADD_FAILURE() << "no error";
    } catch (const FFmpegException& error) {
      // substr keeps the whole text when what() is shorter than the expected prefix, so a short
      // message still fails the comparison.
      EXPECT_EQ(std::string(error.what()).substr(0, c.message.size()), c.message) << error.what();
    }
  }
  // A known filter name passes this check whatever option text follows the "=".
  EXPECT_NO_THROW(CheckBitstreamFilterName("h264_mp4toannexb=whatever"));
}

TEST_F(BitstreamFiltersTest, AFailingFilterLogsAndLetsThePacketThroughOrRaisesWithExitOnError) {
  // A packet of the stream whose first length prefix runs far past its end.
  const auto Damaged = [&] {
    // Each call takes the next video packet, so the second damaged packet differs from the first.
    auto packets = VideoPackets(1);
    EXPECT_EQ(packets.size(), 1u);
    TPacketPtr packet = std::move(packets[0]);
    const uint8_t prefix[4] = {0x7f, 0xff, 0xff, 0xff};
    std::copy(prefix, prefix + 4, packet->data);  // the demuxer's buffer is this packet's alone
    return packet;
  };
  TBitstreamFilterChain chain;
  chain.Open({"h264_mp4toannexb"}, Video()->codecpar, Video()->time_base, 0, "copy");
  std::vector<TPacketPtr> out;
  TPacketPtr packet = Damaged();
  // Copied before Filter, which takes over the packet's contents.
  const std::string damaged(reinterpret_cast<const char*>(packet->data), packet->size);
  chain.Filter(packet.get(), out);
  ASSERT_EQ(out.size(), 1u);
  // Without exit-on-error the failure lets the damaged packet through byte for byte.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(out[0]->data), out[0]->size), damaged);
  bool logged_ = false;
  for (const TLoggedLine& line : logged)
    logged_ |= line.Level == llError &&
               line.Text.rfind("h264_mp4toannexb failed for stream 0, codec copy: ", 0) == 0;
  EXPECT_TRUE(logged_);

  // Good packets still pass afterwards.
  auto packets = VideoPackets(1);
  ASSERT_EQ(packets.size(), 1u);
  out.clear();
  // The failure left the chain usable: the next good packet is converted.
  chain.Filter(packets[0].get(), out);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_TRUE(StartsWithStartCode(out[0].get()));

  packet = Damaged();
  // With the third argument true the same failure raises instead of passing the packet.
  EXPECT_THROW(chain.Filter(packet.get(), out, true), FFmpegException);
}

TEST_F(BitstreamFiltersTest, AnEmptyChainPassesPacketsAsTheyAre) {
  TBitstreamFilterChain chain;
  // An empty entry list makes a chain that hands packets on unchanged and keeps the stream's time
  // base.
  chain.Open({}, Video()->codecpar, Video()->time_base, 0, "copy");
  EXPECT_TRUE(chain.Empty());
  auto packets = VideoPackets(1);
  ASSERT_EQ(packets.size(), 1u);
  const int size = packets[0]->size;
  std::vector<TPacketPtr> out;
  chain.Filter(packets[0].get(), out);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0]->size, size);
  EXPECT_EQ(chain.OutputTimeBase().den, Video()->time_base.den);
}

}  // namespace
