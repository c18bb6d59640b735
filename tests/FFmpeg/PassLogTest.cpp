#include "FFmpeg/PassLog.h"

#include "FFmpeg/CodecContext.h"
#include "FFmpegLoader/LavError.h"
#include "support/EngineTest.h"
#include "support/MediaFrames.h"
#include "support/TempDir.h"

#include <algorithm>
#include <string>

namespace {

class PassLogTest : public EngineTest {
protected:
  // An mpeg4 encoder for the clip's pictures, with the pass log opened for `pass` before it opens.
  TOpenCodecPtr Encoder(TPassLogFile& log, int pass, const char* name = "mpeg4") {
    TOpenCodecPtr encoder = AllocCodecContext(lav::avcodec_find_encoder_by_name(name));
    EXPECT_NE(encoder, nullptr);
    encoder->width = 320;
    encoder->height = 240;
    encoder->pix_fmt = AV_PIX_FMT_YUV420P;
    encoder->time_base = {1, 25};
    encoder->bit_rate = 200000;
    // libavutil's slice threads hand their mutexes between threads in ways ThreadSanitizer cannot follow in
    // the uninstrumented library; the statistics do not depend on threading.
    encoder->thread_count = 1;
    log.Open(pass, prefix, 0, encoder.get());
    EXPECT_GE(OpenCodec(encoder.get()), 0);
    return encoder;
  }
  // Encodes the clip's first pictures, writing the pass-1 statistics after every packet; returns the
  // number of packets.
  int EncodeClip(AVCodecContext* encoder, TPassLogFile& log) {
    ClipDecoder clip("clip.mp4", AVMEDIA_TYPE_VIDEO);
    TFramePtr frame(lav::av_frame_alloc());
    TPacketPtr packet(lav::av_packet_alloc());
    int packets = 0, pts = 0;
    const auto Drain = [&] {
      while (lav::avcodec_receive_packet(encoder, packet.get()) >= 0) {
        ++packets;
        log.WriteStats(encoder);
        lav::av_packet_unref(packet.get());
      }
    };
    while (pts < 20 && clip.Next(frame.get())) {
      frame->pts = pts++;
      frame->pict_type = AV_PICTURE_TYPE_NONE;
      EXPECT_GE(lav::avcodec_send_frame(encoder, frame.get()), 0);
      lav::av_frame_unref(frame.get());
      Drain();
    }
    lav::avcodec_send_frame(encoder, nullptr);
    Drain();
    log.WriteStats(encoder);  // the summary the encoder leaves at the end
    return packets;
  }

  TempDir dir;
  std::string prefix = dir.File("ffmpeg2pass");
};

TEST_F(PassLogTest, TheNameRule) {
  EXPECT_EQ(PassLogFileName("", 0), "ffmpeg2pass-0.log");
  EXPECT_EQ(PassLogFileName("", 3), "ffmpeg2pass-3.log");
  EXPECT_EQ(PassLogFileName("/tmp/job 1/stats", 12), "/tmp/job 1/stats-12.log");
  EXPECT_EQ(PassLogFileName(std::string(2000, 'a'), 0).size(), 1023u);
}

TEST_F(PassLogTest, PassOneWritesTheEncodersStatisticsAndPassTwoReadsThemBeforeOpening) {
  {
    TPassLogFile log;
    TOpenCodecPtr encoder = Encoder(log, 1);
    EXPECT_EQ(log.FileName(), dir.File("ffmpeg2pass-0.log"));
    EXPECT_TRUE(encoder->flags & AV_CODEC_FLAG_PASS1);
    EXPECT_EQ(EncodeClip(encoder.get(), log), 20);
    log.Close();
  }
  const std::string stats = ReadFileBytes(dir.File("ffmpeg2pass-0.log"));
  ASSERT_FALSE(stats.empty());
  // One line of statistics per picture.
  EXPECT_GE(std::count(stats.begin(), stats.end(), '\n'), 20);

  TPassLogFile log;
  TOpenCodecPtr encoder = Encoder(log, 2);
  ASSERT_NE(encoder->stats_in, nullptr);
  // The encoder cuts the text into its lines in place while it opens: the first one is what is left.
  EXPECT_EQ(stats.rfind(std::string(encoder->stats_in) + ";\n", 0), 0u);
  EXPECT_TRUE(encoder->flags & AV_CODEC_FLAG_PASS2);
  EXPECT_EQ(EncodeClip(encoder.get(), log), 20);
}

TEST_F(PassLogTest, AnEncoderWithItsOwnStatisticsFileIsGivenTheName) {
  {
    TPassLogFile log;
    TOpenCodecPtr encoder = Encoder(log, 1, "libx264");
    EXPECT_EQ(EncodeClip(encoder.get(), log), 20);
  }  // the encoder writes its file when it closes
  const std::string stats = ReadFileBytes(dir.File("ffmpeg2pass-0.log"));
  ASSERT_FALSE(stats.empty());
  EXPECT_NE(stats.find("#options:"), std::string::npos);

  TPassLogFile log;
  TOpenCodecPtr encoder = Encoder(log, 2, "libx264");
  EXPECT_TRUE(encoder->flags & AV_CODEC_FLAG_PASS2);
  EXPECT_EQ(EncodeClip(encoder.get(), log), 20);
}

TEST_F(PassLogTest, FilesThatCannotBeWrittenOrReadGiveTheirMessages) {
  TPassLogFile log;
  TOpenCodecPtr encoder = AllocCodecContext(lav::avcodec_find_encoder(AV_CODEC_ID_MPEG4));
  const std::string missing = dir.File("no folder/run");
  try {
    log.Open(1, missing, 2, encoder.get());
    ADD_FAILURE();
  } catch (const FFmpegException& error) {
    EXPECT_STREQ(error.what(), ("Cannot write log file " + missing + "-2.log for pass-1 encoding").c_str());
  }
  try {
    log.Open(2, missing, 2, encoder.get());
    ADD_FAILURE();
  } catch (const FFmpegException& error) {
    EXPECT_STREQ(error.what(),
                 ("Cannot read file: Error reading log file \"" + missing + "-2.log\" for pass-2 encoding").c_str());
  }
  EXPECT_EQ(encoder->stats_in, nullptr);
  // Other pass numbers leave the encoder alone.
  EXPECT_NO_THROW(log.Open(0, missing, 2, encoder.get()));
  EXPECT_EQ(encoder->flags & (AV_CODEC_FLAG_PASS1 | AV_CODEC_FLAG_PASS2), 0);
}

TEST_F(PassLogTest, StatisticsLine) {
  TVideoStatsLine line;
  line.FrameNumber = 7;
  line.Quality = 2.5;
  line.FrameSize = 1500;
  line.StreamBytes = 10240;
  line.Time = 0.28;
  line.FrameDuration = 0.04;
  line.PictureType = 'P';
  EXPECT_EQ(VideoStatsText(line), "frame=     7 q= 2.5 f_size=   1500 s_size=       10kB time= 0.280 "
                                  "br=   300.0kbits/s avg_br=   292.6kbits/s type= P\n");
  line.HasPsnr = true;
  line.Psnr = 38.123;
  line.Time = 0;  // the first picture: the average is taken over 10 ms
  const std::string text = VideoStatsText(line);
  EXPECT_NE(text.find("q= 2.5 PSNR=  38.12 f_size="), std::string::npos) << text;
  EXPECT_NE(text.find("time= 0.010 "), std::string::npos) << text;
}

}  // namespace
