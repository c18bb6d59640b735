/*
 * Tests TAVProbe, which opens a media file and reports its container, stream counts and per-stream
 * records, and which falls back to an empty state when a load fails or the file is closed. Each
 * fixture test owns one probe and a temporary folder. ExpectEmpty and the ExpectEmptyRecord
 * overloads define that empty state: -1 for every count, index and number, and blank strings.
 * Tests load a file before querying it, and check each error twice, through LastError and through
 * a logged line that has the probe as its sender. The last test runs without the fixture and loads
 * the libraries one at a time to see which missing one LoadFile names.
 */
#include "FFmpegLoader/LavError.h"
#include "FFmpegLoader/CodecLock.h"
#include "FFmpegLoader/FFmpegLoader.h"
#include "Platform/Format.h"
#include "Probe/AVProbe.h"
#include "UnicodeProtocol/MediaIO.h"
#include "UnicodeProtocol/UnicodeName.h"
#include "support/EngineTest.h"
#include "support/TempDir.h"

#include <filesystem>

namespace fs = std::filesystem;

namespace {

class ProbeTest : public EngineTest {
protected:
  TAVProbe probe;
  TempDir dir;

  // This is the state a probe must be in before any load, after a failed load and after CloseFile.
  // The counts are widened to int64_t so that one loop can compare them with the 64-bit file size.
  void ExpectEmpty() {
    EXPECT_EQ(probe.FormatContext(), nullptr);
    for (int64_t value : {probe.FileSize(), int64_t(probe.StreamCount()), int64_t(probe.ProgramCount()),
                          int64_t(probe.AudioStreamCount()), int64_t(probe.VideoStreamCount()),
                          int64_t(probe.SubtitleStreamCount()), int64_t(probe.FirstAudioStream()),
                          int64_t(probe.FirstVideoStream()), int64_t(probe.FirstSubtitleStream()),
                          int64_t(probe.CurrentStream())})
      EXPECT_EQ(value, -1);
  }
};

// A failed Get*StreamInfo call must leave a record in this state, so a caller cannot mistake old
// values for a result.
void ExpectEmptyRecord(const TMediaStreamInfo& info) {
  EXPECT_EQ(info.Language, "");
  EXPECT_EQ(info.CodecName, "");
  for (int64_t value : {info.StreamStart, info.StartTime, info.StreamDuration, info.Duration, int64_t(info.BitRate)})
    EXPECT_EQ(value, -1);
}

void ExpectEmptyRecord(const TAudioStreamInfo& info) {
  // The cast selects the base-record overload above, so the shared fields are checked there and
  // this function does not call itself.
  ExpectEmptyRecord(static_cast<const TMediaStreamInfo&>(info));
  EXPECT_EQ(info.Channels, -1);
  EXPECT_EQ(info.SampleRate, -1);
  EXPECT_EQ(info.SampleFormat, -1);
}

void ExpectEmptyRecord(const TVideoStreamInfo& info) {
  ExpectEmptyRecord(static_cast<const TMediaStreamInfo&>(info));
  for (int value : {info.Height, info.Width, info.PixelFormat, info.FrameRateNum, info.FrameRateDen})
    EXPECT_EQ(value, -1);
  // The display aspect is a float, so its empty value is compared as -1.0f.
  EXPECT_EQ(info.DisplayAspect, -1.0f);
}

TEST_F(ProbeTest, AClipReportsItsContainerAndStreams) {
  // clip.mp4 has video at index 0 and audio at index 1, which sets the first-stream indices
  // checked below.
  ASSERT_TRUE(probe.LoadFile(MediaPath("clip.mp4"))) << probe.LastError();
  EXPECT_TRUE(probe.OwnsContext());
  // The format name is the demuxer's comma-joined list of the names it handles, not the file's
  // extension.
  EXPECT_EQ(probe.GetFormatName(), "mov,mp4,m4a,3gp,3g2,mj2");
  EXPECT_EQ(probe.GetFileName(), MediaPath("clip.mp4"));
  EXPECT_EQ(probe.FileSize(), static_cast<int64_t>(fs::file_size(MediaPath("clip.mp4"))));
  EXPECT_EQ(probe.StreamCount(), 2);
  EXPECT_EQ(probe.ProgramCount(), 0);
  EXPECT_EQ(probe.VideoStreamCount(), 1);
  EXPECT_EQ(probe.AudioStreamCount(), 1);
  EXPECT_EQ(probe.SubtitleStreamCount(), 0);
  EXPECT_EQ(probe.FirstVideoStream(), 0);
  EXPECT_EQ(probe.FirstAudioStream(), 1);
  EXPECT_EQ(probe.FirstSubtitleStream(), -1);
  EXPECT_EQ(probe.CurrentStream(), 0);
  EXPECT_TRUE(probe.IsVideoStream(0));
  EXPECT_FALSE(probe.IsAudioStream(0));
  EXPECT_TRUE(probe.IsAudioStream(1));

  const TFileStreamInfo file = probe.GetFileStreamInfo();
  EXPECT_EQ(file.StartTime, 0);
  // Durations are in microseconds, so 3000000 is three seconds. The container's total can differ a
  // little from the streams', which is why a tolerance is used.
  EXPECT_NEAR(file.Duration, 3000000, 50000);
  EXPECT_GT(file.BitRate, 0);
  EXPECT_EQ(file.Timestamp, 0);

  TVideoStreamInfo video;
  // An index of -1 asks for the first video stream instead of a fixed index.
  ASSERT_TRUE(probe.GetVideoStreamInfo(-1, video));
  // The codec name is the short name followed by the long name in parentheses.
  EXPECT_EQ(video.CodecName, "mpeg4(MPEG-4 part 2)");
  EXPECT_EQ(video.Language, "und");
  EXPECT_EQ(video.Width, 320);
  EXPECT_EQ(video.Height, 240);
  // This equals the width over the height: 320 / 240 = 4 / 3.
  EXPECT_FLOAT_EQ(video.DisplayAspect, 4.0f / 3.0f);
  EXPECT_EQ(video.PixelFormat, AV_PIX_FMT_YUV420P);
  EXPECT_EQ(video.FrameRateNum, 25);
  EXPECT_EQ(video.FrameRateDen, 1);
  EXPECT_EQ(video.StreamStart, 0);
  EXPECT_EQ(video.StreamDuration, 38400);  // 3 s in 1/12800
  // This is StreamDuration rescaled to microseconds: 38400 / 12800 = 3 s, which is 3000000.
  EXPECT_EQ(video.Duration, 3000000);
  EXPECT_GT(video.BitRate, 0);

  TAudioStreamInfo audio;
  ASSERT_TRUE(probe.GetAudioStreamInfo(1, audio));
  EXPECT_EQ(audio.CodecName, "aac(AAC (Advanced Audio Coding))");
  EXPECT_EQ(audio.Channels, 2);
  EXPECT_EQ(audio.SampleRate, 44100);
  EXPECT_EQ(audio.SampleFormat, AV_SAMPLE_FMT_FLTP);
  EXPECT_NEAR(audio.Duration, 3000000, 50000);
}

TEST_F(ProbeTest, AFileThatCannotBeReadFailsWithItsNameAndTheReasonAndLeavesTheProbeEmpty) {
  fs::create_directory(dir.File("folder"));
  const std::pair<std::string, const char*> cases[] = {
      {dir.File("missing.mp4"), "No such file or directory"},
      {dir.File("missing 日本.mp4"), "No such file or directory"},
      {MediaPath("notmedia.mp4"), "Unknown format"},
      {MediaPath("empty.mp4"), "Unknown format"},
      {MediaPath("truncated.mp4"), "Invalid data found when processing input"},
  };
  for (const auto& [path, reason] : cases) {
    // A good file is loaded before each failing one, so the test shows that a failed load clears
    // earlier state rather than only never filling it.
    ASSERT_TRUE(probe.LoadFile(MediaPath("clip.mp4")));
    // Clearing the log keeps lines from the good load out of the lookup below.
    logged.clear();
    EXPECT_FALSE(probe.LoadFile(path));
    // The message uses the path exactly as the caller gave it, followed by the reason.
    EXPECT_EQ(probe.LastError(), path + ": " + reason);
    const TLoggedLine* line = Logged(llError, path + ": " + reason);
    ASSERT_NE(line, nullptr) << path;
    EXPECT_EQ(line->Sender, &probe);
    ExpectEmpty();
  }
}

TEST_F(ProbeTest, AnUnknownFormatNameFailsBeforeTheFileIsOpened) {
  // The file does not exist, yet the message is about the format, so the format name is checked
  // before the path is opened.
  EXPECT_FALSE(probe.LoadFile(dir.File("missing.mp4"), "nosuchformat"));
  EXPECT_EQ(probe.LastError(), "Unknown input format: nosuchformat");
  EXPECT_NE(Logged(llError, "Unknown input format: nosuchformat"), nullptr);
  ExpectEmpty();
}

TEST_F(ProbeTest, AForcedFormatIsUsedAndRemembered) {
  // Raw bytes have no header a demuxer could recognise, so they load only because the u8 format is
  // forced.
  WriteFileBytes(dir.File("raw.pcm"), std::string(8000, '\x80'));
  ASSERT_TRUE(probe.LoadFile(dir.File("raw.pcm"), "u8")) << probe.LastError();
  EXPECT_EQ(probe.ForcedFormat(), "u8");
  EXPECT_EQ(probe.GetFormatName(), "u8");
  EXPECT_EQ(probe.AudioStreamCount(), 1);
  probe.CloseFile();
  // CloseFile forgets the forced format along with the file.
  EXPECT_EQ(probe.ForcedFormat(), "");
}

TEST_F(ProbeTest, QueriesWithoutAFileOrWithBadIndicesLogAndReturnEmptyRecords) {
  TAudioStreamInfo audio;
  TVideoStreamInfo video;
  // With nothing loaded, the query logs only a warning, unlike the errors below for bad indices in
  // a loaded file.
  EXPECT_FALSE(probe.GetAudioStreamInfo(0, audio));
  ExpectEmptyRecord(audio);
  EXPECT_NE(Logged(llWarning, "file not loaded."), nullptr);
  EXPECT_EQ(probe.LastError(), "file not loaded.");
  EXPECT_EQ(probe.GetFileStreamInfo().Duration, -1);
  EXPECT_EQ(probe.GetFileStreamInfo().Year, -1);
  EXPECT_EQ(probe.DumpFormat(), "");
  EXPECT_EQ(probe.GetFileName(), "");
  EXPECT_FALSE(probe.IsVideoStream(0));

  // Each case loads a file and asks for an audio or video record it cannot give. -1 means the
  // first stream of that kind. twoprog.ts has four streams, so indices 4 and 5 are past its end.
  const struct {
    const char* File;
    bool Audio;
    int Index;
    std::string Message;
  } cases[] = {
      {"videoonly.mp4", true, -1, "no audio stream."},
      {"audio.wav", false, -1, "no video stream."},
      {"twoprog.ts", false, 5, "stream index #5 is invalid."},
      {"twoprog.ts", true, 4, "stream index #4 is invalid."},
      {"clip.mp4", true, 0, "stream #0 is not audio stream."},
      {"clip.mp4", false, 1, "stream #1 is not video stream."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Message);
    ASSERT_TRUE(probe.LoadFile(MediaPath(c.File)));
    logged.clear();
    if (c.Audio) {
      // A stale value is planted so that ExpectEmptyRecord proves a failure resets the record
      // instead of leaving it untouched.
      audio.Channels = 7;
      EXPECT_FALSE(probe.GetAudioStreamInfo(c.Index, audio));
      ExpectEmptyRecord(audio);
    } else {
      video.Width = 7;
      EXPECT_FALSE(probe.GetVideoStreamInfo(c.Index, video));
      ExpectEmptyRecord(video);
    }
    EXPECT_NE(Logged(llError, c.Message), nullptr);
    EXPECT_EQ(probe.LastError(), c.Message);
  }

  // -1 is only a wildcard for the Get*StreamInfo calls. Is*Stream rejects it like any out-of-range
  // index, here against clip.mp4, the file loaded last.
  for (int index : {-1, 4}) {
    EXPECT_FALSE(probe.IsAudioStream(index));
    EXPECT_FALSE(probe.IsVideoStream(index));
    EXPECT_NE(Logged(llError, Format("stream index #%d is invalid.", index)), nullptr);
  }
}

TEST_F(ProbeTest, TagsGiveTimestampYearTrackAndTexts) {
  // An FFMETADATA text file loads as a container that has global tags and no audio or video
  // stream.
  WriteFileBytes(dir.File("tags.txt"),
                 ";FFMETADATA1\ntitle=The Title\nartist=Ann\ncopyright=(c) Kelvo\ncomment=Nice\nalbum=First\n"
                 "genre=Test\ncreation_time=2020-01-02T03:04:05.000000Z\ndate=2009-05-01\ntrack=3/12\n");
  ASSERT_TRUE(probe.LoadFile(dir.File("tags.txt"))) << probe.LastError();
  const TFileStreamInfo info = probe.GetFileStreamInfo();
  // Timestamp comes from creation_time and Year from date, so the two disagree: 2020 against 2009.
  EXPECT_EQ(info.Timestamp, 1577934245);
  EXPECT_EQ(info.Year, 2009);
  // For track=3/12, only the number before the slash is kept.
  EXPECT_EQ(info.Track, 3);
  EXPECT_EQ(info.Title, "The Title");
  EXPECT_EQ(info.Author, "Ann");
  EXPECT_EQ(info.Copyright, "(c) Kelvo");
  EXPECT_EQ(info.Comment, "Nice");
  EXPECT_EQ(info.Album, "First");
  EXPECT_EQ(info.Genre, "Test");

  // Upper-case YEAR and AUTHOR are read as well, and AUTHOR is chosen over artist. With no track
  // or creation_time tag, those two fields read 0, not -1.
  WriteFileBytes(dir.File("year.txt"), ";FFMETADATA1\nYEAR=1999\nAUTHOR=Bob\nartist=Ann\n");
  ASSERT_TRUE(probe.LoadFile(dir.File("year.txt")));
  EXPECT_EQ(probe.GetFileStreamInfo().Year, 1999);
  EXPECT_EQ(probe.GetFileStreamInfo().Author, "Bob");
  EXPECT_EQ(probe.GetFileStreamInfo().Track, 0);
  EXPECT_EQ(probe.GetFileStreamInfo().Timestamp, 0);
}

TEST_F(ProbeTest, AnAttachedContainerIsReportedButStaysWithItsOwner) {
  TMediaInput input;
  ASSERT_EQ(input.Open(MediaFileName(MediaPath("twoprog.ts")), nullptr, nullptr), 0);
  {
    // avformat_find_stream_info may open decoders, so it runs while TCodecLock is held, and the
    // lock is released at the end of the block.
    TCodecLock lock;
    ASSERT_GE(lav::avformat_find_stream_info(input.Context(), nullptr), 0);
  }
  ASSERT_TRUE(probe.LoadFile(MediaPath("clip.mp4"), ""));
  // Attaching replaces the loaded clip.mp4 with input's context without taking ownership of it.
  probe.AttachContext(input.Context());
  EXPECT_FALSE(probe.OwnsContext());
  EXPECT_EQ(probe.FormatContext(), input.Context());
  EXPECT_EQ(probe.StreamCount(), 4);
  EXPECT_EQ(probe.ProgramCount(), 2);
  EXPECT_EQ(probe.VideoStreamCount(), 2);
  EXPECT_EQ(probe.AudioStreamCount(), 2);
  EXPECT_EQ(probe.CurrentStream(), 0);
  // With two video streams the current stream is still index 0, and its start time is that
  // stream's own, which is above zero in this transport stream.
  EXPECT_EQ(probe.CurrentStartTime(), input.Context()->streams[0]->start_time);
  EXPECT_GT(probe.CurrentStartTime(), 0);
  EXPECT_EQ(probe.FileSize(), static_cast<int64_t>(fs::file_size(MediaPath("twoprog.ts"))));
  // CloseFile empties the probe but leaves the attached context open for its owner.
  probe.CloseFile();
  ExpectEmpty();
  // Still the owner's: it reads on.
  TPacketPtr packet(lav::av_packet_alloc());
  EXPECT_GE(lav::av_read_frame(input.Context(), packet.get()), 0);
}

TEST_F(ProbeTest, TheCurrentStreamIsTheFirstVideoElseTheFirstAudio) {
  // audio.mp3 has no video stream, so its first audio stream, index 0, is the current one.
  ASSERT_TRUE(probe.LoadFile(MediaPath("audio.mp3")));
  EXPECT_EQ(probe.CurrentStream(), 0);
  EXPECT_EQ(probe.CurrentStartTime(), probe.FormatContext()->streams[0]->start_time);
  WriteFileBytes(dir.File("tags.txt"), ";FFMETADATA1\ntitle=x\n");
  ASSERT_TRUE(probe.LoadFile(dir.File("tags.txt")));
  // With no audio or video stream, no stream is current, and the start time falls back to the
  // container's, with AV_NOPTS_VALUE read as 0.
  EXPECT_EQ(probe.CurrentStream(), -1);
  EXPECT_EQ(probe.CurrentStartTime(), probe.FormatContext()->start_time == AV_NOPTS_VALUE
                                          ? 0
                                          : probe.FormatContext()->start_time);
}

TEST_F(ProbeTest, ClosingFreesTheReadStateAndItsDecoder) {
  ASSERT_TRUE(probe.LoadFile(MediaPath("clip.mp4")));
  // The read state is filled by hand the way reading would leave it: an open decoder, a packet
  // that was read, and that packet's pts.
  TProbeReadState& state = probe.ReadState();
  const AVCodecParameters* parameters = probe.FormatContext()->streams[0]->codecpar;
  state.Decoder.reset(lav::avcodec_alloc_context3(lav::avcodec_find_decoder(parameters->codec_id)));
  ASSERT_GE(lav::avcodec_parameters_to_context(state.Decoder.get(), parameters), 0);
  {
    TCodecLock lock;
    ASSERT_EQ(lav::avcodec_open2(state.Decoder.get(), nullptr, nullptr), 0);
  }
  state.LastPacket.reset(lav::av_packet_alloc());
  ASSERT_GE(lav::av_read_frame(probe.FormatContext(), state.LastPacket.get()), 0);
  state.LastPts = state.LastPacket->pts;
  // CloseFile must free the decoder and the packet and set LastPts back to AV_NOPTS_VALUE.
  probe.CloseFile();
  EXPECT_EQ(probe.ReadState().Decoder, nullptr);
  EXPECT_EQ(probe.ReadState().LastPacket, nullptr);
  EXPECT_EQ(probe.ReadState().LastPts, AV_NOPTS_VALUE);
}

// This test runs without the fixture because it manages the libraries itself. LoadFile checks
// avcodec, avformat, avutil and swscale in that order and throws naming the first one that is not
// loaded.
TEST(ProbeLibrariesTest, LoadingWithoutTheLibrariesRaisesWhichOneIsMissing) {
  const std::pair<std::vector<TLibraryKey>, const char*> cases[] = {
      {{}, "LibAVCodec not loaded."},
      {{TLibraryKey::avcodec}, "LibAVFormat not loaded."},
      {{TLibraryKey::avcodec, TLibraryKey::avformat}, "LibAVUtil not loaded."},
      {{TLibraryKey::avcodec, TLibraryKey::avformat, TLibraryKey::avutil}, "LibSwScale not loaded."},
  };
  for (const auto& [loaded, message] : cases) {
    for (TLibraryKey key : loaded) ASSERT_TRUE(FFLoader().LoadLibrary(key)) << FFLoader().LastError();
    // Each case uses a fresh probe with only the listed libraries loaded.
    TAVProbe probe;
    try {
      probe.LoadFile(MediaPath("clip.mp4"));
      // This line is reached only if LoadFile returned instead of throwing.
      ADD_FAILURE() << "no error for " << message;
    } catch (const FFmpegException& error) {
      EXPECT_STREQ(error.what(), message);
    }
    FFLoader().Unload(0xFF);
  }
}

}  // namespace
