/*
 * Tests the I/O layer that lets the media libraries read and write files whose names they would
 * otherwise misread. TMediaInput opens a container from a MediaFileName url. TMediaOutput writes
 * to a new file beside its target, which takes the target's place only on Close. OpenMediaIO and
 * CloseMediaIO expose the raw AVIO context beneath both. Remux copies every packet of an input
 * into an output and drives the writing side from end to end. The tests cover names a user can
 * pick, error codes and their texts, seeking and short reads, and a write error that only surfaces
 * at close.
 */
#include "FFmpegLoader/LavError.h"
#include "FFmpegLoader/CodecLock.h"
#include "FFmpegLoader/LavOwners.h"
#include "Probe/AVProbe.h"
#include "UnicodeProtocol/MediaIO.h"
#include "UnicodeProtocol/UnicodeName.h"
#include "support/EngineTest.h"
#include "support/TempDir.h"

#include <unistd.h>

#include <filesystem>

namespace fs = std::filesystem;

namespace {

class MediaIOTest : public EngineTest {
protected:
  TempDir dir;
};

// Copies every packet of source into a new container at url, through the output helper.
void Remux(const std::string& source, const std::string& url, const char* movflags) {
  TMediaInput input;
  ASSERT_EQ(input.Open(MediaFileName(source), nullptr, nullptr), 0);
  {
    TCodecLock lock;
    // avformat_find_stream_info may open decoders, so it runs while TCodecLock is held.
    ASSERT_GE(lav::avformat_find_stream_info(input.Context(), nullptr), 0);
  }
  TMediaOutput output;
  ASSERT_EQ(output.Open(url, ""), 0) << url;
  AVFormatContext* in = input.Context();
  AVFormatContext* out = output.Context();
  for (unsigned i = 0; i < in->nb_streams; ++i) {
    AVStream* stream = lav::avformat_new_stream(out, nullptr);
    ASSERT_NE(stream, nullptr);
    ASSERT_GE(lav::avcodec_parameters_copy(stream->codecpar, in->streams[i]->codecpar), 0);
    // A codec tag from the input container may not suit the output container, so it is cleared and
    // the muxer picks its own.
    stream->codecpar->codec_tag = 0;
    // The time base is only a hint that the muxer may change when the header is written, which is
    // why packets are rescaled to the output stream's time base afterwards.
    stream->time_base = in->streams[i]->time_base;
  }
  AVDictionary* options = nullptr;
  // movflags is passed only when one is given. The dictionary is freed before the header result is
  // asserted, so a failed header does not leave it allocated.
  if (movflags) lav::av_dict_set(&options, "movflags", movflags, 0);
  const int header = output.WriteHeader(&options);
  lav::av_dict_free(&options);
  ASSERT_GE(header, 0);
  TPacketPtr packet(lav::av_packet_alloc());
  while (lav::av_read_frame(in, packet.get()) >= 0) {
    const int index = packet->stream_index;
    lav::av_packet_rescale_ts(packet.get(), in->streams[index]->time_base, out->streams[index]->time_base);
    // pos is a byte offset in the input and means nothing in the output, so it is cleared.
    packet->pos = -1;
    // av_interleaved_write_frame takes the packet's data and leaves the packet blank, so the same
    // packet can be read into on the next pass.
    ASSERT_GE(lav::av_interleaved_write_frame(out, packet.get()), 0);
  }
  ASSERT_GE(lav::av_write_trailer(out), 0);
  EXPECT_EQ(output.Close(), 0);
}

// A mono 8 kHz PCM stream, for outputs that need one to write a header; null when it cannot be added.
AVStream* AddSoundStream(AVFormatContext* context) {
  AVStream* stream = lav::avformat_new_stream(context, nullptr);
  if (!stream) return nullptr;
  // Codec, sample rate and channel layout are set so that a muxer can write a header for this
  // stream.
  stream->codecpar->codec_type = AVMEDIA_TYPE_AUDIO;
  stream->codecpar->codec_id = AV_CODEC_ID_PCM_S16LE;
  stream->codecpar->sample_rate = 8000;
  lav::av_channel_layout_default(&stream->codecpar->ch_layout, 1);
  return stream;
}

// Leaves the working folder as it found it.
class TWorkingFolder {
public:
  // The previous folder is saved before switching, so the destructor can restore it even when an
  // assertion ends the test early.
  explicit TWorkingFolder(const std::string& folder) : saved_(fs::current_path()) { fs::current_path(folder); }
  ~TWorkingFolder() { fs::current_path(saved_); }

private:
  fs::path saved_;
};

// Every name a user can pick reads through the probe and writes through the output helper, including a second
// open of the written file by the muxer itself (mp4 "faststart" moves the index to the front).
TEST_F(MediaIOTest, AnyNameAUserCanPickOpensForReadingAndWriting) {
  const char* names[] = {"with space.mp4",   "it's \"quoted\".mp4", "日本語の動画.mp4",
                         "🎬 clip.mp4",      "-leading-dash.mp4",   "ab:c.mp4"};
  TWorkingFolder inside(dir.Path());
  // Iterating by value turns each const char* into a std::string, so the name can be joined with
  // other strings below.
  for (const std::string name : names) {
    SCOPED_TRACE(name);
    fs::copy_file(MediaPath("clip.mp4"), dir.File(name));
    // Relative names too: "ab:c.mp4" is the one the libraries would take for a protocol.
    for (const std::string& path : {dir.File(name), name}) {
      TAVProbe probe;
      ASSERT_TRUE(probe.LoadFile(path)) << probe.LastError();
      EXPECT_EQ(probe.GetFileName(), path);
      EXPECT_EQ(probe.StreamCount(), 2);
      // Under either form of the name, the probe must find the same two streams and the full size
      // of the copied file.
      EXPECT_EQ(probe.FileSize(), static_cast<int64_t>(fs::file_size(dir.File(name))));
    }

    // The output gets a relative name too, resolved in the temporary folder made current by
    // TWorkingFolder.
    const std::string written = "out " + name;
    ASSERT_NO_FATAL_FAILURE(Remux(name, MediaFileName(written), "faststart"));
    const std::string bytes = ReadFileBytes(dir.File(written));
    // moov must be present at all before its position relative to mdat means anything.
    ASSERT_NE(bytes.find("moov"), std::string::npos);
    EXPECT_LT(bytes.find("moov"), bytes.find("mdat")) << "the muxer's second open of the file failed";
    TAVProbe probe;
    ASSERT_TRUE(probe.LoadFile(written)) << probe.LastError();
    EXPECT_EQ(probe.StreamCount(), 2);
    // The duration must be within 0.1 s of the source's three seconds.
    EXPECT_NEAR(probe.GetFileStreamInfo().Duration, 3000000, 100000);
  }
}

TEST_F(MediaIOTest, AFileThatCannotBeOpenedGivesTheErrorsMeaning) {
  fs::create_directory(dir.File("日本 folder"));
  // Each url must fail with exactly this library code and leave no context behind. The prefix with
  // an empty path reads as a missing file.
  const struct {
    std::string Url;
    int Error;
  } cases[] = {
      {MediaFileName(dir.File("missing.mp4")), AVERROR(ENOENT)},
      {MediaFileName(dir.File("missing 日本.mp4")), AVERROR(ENOENT)},
      {MediaFileName(dir.File("日本 folder")), AVERROR(EISDIR)},
      {MediaFileName(MediaPath("notmedia.mp4")), AVERROR_DEMUXER_NOT_FOUND},
      {MediaFileName(MediaPath("empty.mp4")), AVERROR_DEMUXER_NOT_FOUND},
      {MediaFileName(MediaPath("truncated.mp4")), AVERROR_INVALIDDATA},
      {"unicode:utf8:", AVERROR(ENOENT)},
  };
  for (const auto& c : cases) {
    TMediaInput input;
    EXPECT_EQ(input.Open(c.Url, nullptr, nullptr), c.Error) << c.Url;
    EXPECT_EQ(input.Context(), nullptr);
  }
  TMediaOutput output;
  // Opening an output in a missing folder succeeds, because the folder is needed only when the
  // header is written. That step then fails with ENOENT and leaves HeaderWritten false.
  ASSERT_EQ(output.Open(MediaFileName(dir.File("no such folder/日本.mp4")), ""), 0);
  ASSERT_NE(AddSoundStream(output.Context()), nullptr);
  EXPECT_EQ(output.WriteHeader(nullptr), AVERROR(ENOENT));
  EXPECT_FALSE(output.HeaderWritten());
}

// An output that is made but never written leaves an existing file of that name as it was; a header the
// muxer refuses leaves no empty file behind.
TEST_F(MediaIOTest, OutputFileIsOnlyTouchedByTheHeader) {
  const std::string path = dir.File("日本 kept.mp4");
  WriteFileBytes(path, "precious");
  {
    TMediaOutput output;
    ASSERT_EQ(output.Open(MediaFileName(path), ""), 0);
    ASSERT_NE(lav::avformat_new_stream(output.Context(), nullptr), nullptr);
    // Closing with no header written leaves the existing file's bytes untouched.
    EXPECT_EQ(output.Close(), 0);
  }
  EXPECT_EQ(ReadFileBytes(path), "precious");

  const std::string refused = dir.File("refused.mp4");
  TMediaOutput output;
  ASSERT_EQ(output.Open(MediaFileName(refused), ""), 0);
  AVStream* stream = lav::avformat_new_stream(output.Context(), nullptr);
  ASSERT_NE(stream, nullptr);
  stream->codecpar->codec_type = AVMEDIA_TYPE_VIDEO;
  stream->codecpar->codec_id = AV_CODEC_ID_MPEG4;  // no size: the muxer refuses the header
  EXPECT_LT(output.WriteHeader(nullptr), 0);
  // access with F_OK only tests whether any file exists at the path.
  EXPECT_NE(access(refused.c_str(), F_OK), 0);
}

// While an output is written its target keeps what it held; only Close puts the new file in its place, and
// Discard leaves the target as it was. Either way nothing else stays in the folder.
TEST_F(MediaIOTest, AnOutputTakesItsTargetsPlaceOnlyWhenClosed) {
  const std::string path = dir.File("日本 target.wav");
  // Lists the folder's entries, so the test can show that no stray file is left beside the target.
  const auto names = [&] {
    std::vector<std::string> found;
    for (const auto& entry : fs::directory_iterator(dir.Path())) found.push_back(entry.path().filename().string());
    return found;
  };
  // The same write runs twice, discarded first and then closed, each pass starting from the same
  // target contents.
  for (const bool keep : {false, true}) {
    SCOPED_TRACE(keep ? "closed" : "discarded");
    WriteFileBytes(path, "precious");
    TMediaOutput output;
    ASSERT_EQ(output.Open(MediaFileName(path), ""), 0);
    AVStream* stream = AddSoundStream(output.Context());
    ASSERT_NE(stream, nullptr);
    ASSERT_EQ(output.WriteHeader(nullptr), 0);
    TPacketPtr packet(lav::av_packet_alloc());
    std::vector<uint8_t> silence(1600);  // the muxer copies data it does not own
    for (int i = 0; i < 10; ++i) {
      packet->data = silence.data();
      packet->size = static_cast<int>(silence.size());
      // Each packet holds 800 samples, 0.1 s at 8 kHz, and 1600 bytes fit 800 mono 16-bit samples.
      packet->pts = packet->dts = i * 800;
      packet->stream_index = 0;
      packet->time_base = {1, 8000};
      // The timestamps are given in 1/8000 and moved into whatever time base the muxer chose for
      // the stream when the header was written.
      lav::av_packet_rescale_ts(packet.get(), {1, 8000}, stream->time_base);
      ASSERT_GE(lav::av_interleaved_write_frame(output.Context(), packet.get()), 0);
    }
    ASSERT_GE(lav::av_write_trailer(output.Context()), 0);
    // Even after the trailer, the target still holds its old bytes.
    EXPECT_EQ(ReadFileBytes(path), "precious");
    EXPECT_EQ(names().size(), 2u) << "the new file is written beside the target";
    if (keep) EXPECT_EQ(output.Close(), 0);
    else output.Discard();
    EXPECT_EQ(names(), std::vector<std::string>{"日本 target.wav"});
    // Ten packets of 1600 bytes make 16000 bytes of samples, so the closed file, with its header,
    // must be larger than that.
    if (keep) EXPECT_GT(ReadFileBytes(path).size(), 16000u);
    else EXPECT_EQ(ReadFileBytes(path), "precious");
  }
}

TEST_F(MediaIOTest, ErrorCodesReadAsTheirMeaning) {
  // Each code maps to readable text. A code with no text falls back to a message that gives its
  // decimal value: -0x7fffff00 is -2147483392.
  const std::pair<int, const char*> cases[] = {
      {AVERROR(ENOENT), "No such file or directory"},
      {AVERROR(EIO), "I/O error"},
      {AVERROR(ENOMEM), "Not enough memory"},
      {AVERROR_INVALIDDATA, "Invalid data found when processing input"},
      {AVERROR_DEMUXER_NOT_FOUND, "Unknown format"},
      {AVERROR_EOF, "End of file"},
      {AVERROR_PROTOCOL_NOT_FOUND, "Unsupported network protocol"},
      {AVERROR_PATCHWELCOME, "Not yet implemented in FFmpeg"},
      {AVERROR(EACCES), "Permission denied"},
      {AVERROR(ENOSPC), "No space left on device"},
      {AVERROR(EROFS), "Read-only file system"},
      {AVERROR(EISDIR), "Is a directory"},
      {AVERROR(EINVAL), "Invalid argument"},
      {AVERROR(EBUSY), "Device or resource busy"},
      {-0x7fffff00, "Error number -2147483392 occurred"},
  };
  for (auto [code, text] : cases) EXPECT_EQ(MediaErrorText(code), text);
}

TEST_F(MediaIOTest, OurStreamSeeksReportsItsSizeAndReadsFromWhereItWasMoved) {
  const std::string path = dir.File("日本.bin");
  std::string bytes(100000, '\0');
  // Each byte is its offset times 7, cut to a char, so a byte read back shows where the read
  // began.
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7);
  WriteFileBytes(path, bytes);

  TFormatContextPtr owner(lav::avformat_alloc_context());
  AVIOContext* raw = nullptr;
  ASSERT_EQ(OpenMediaIO(owner.get(), &raw, MediaFileName(path), AVIO_FLAG_READ, nullptr), 0);
  // The raw context is handed to TMediaIOPtr so it is closed when the test ends.
  TMediaIOPtr io(raw);
  EXPECT_EQ(lav::avio_size(io.get()), 100000);
  // seek returns the new position on success.
  EXPECT_EQ(io->seek(io->opaque, 99990, SEEK_SET), 99990);
  uint8_t tail[16];
  // Only 10 bytes remain after offset 99990, so the 16-byte read comes back short. The next read
  // returns AVERROR_EOF, not 0.
  EXPECT_EQ(io->read_packet(io->opaque, tail, sizeof tail), 10);
  EXPECT_EQ(tail[0], static_cast<uint8_t>(99990 * 7));
  EXPECT_EQ(io->read_packet(io->opaque, tail, sizeof tail), AVERROR_EOF);
  // With SEEK_END the offset counts from the end, 100000 - 5 = 99995. AVSEEK_FORCE is a flag
  // carried in whence and must not change the result.
  EXPECT_EQ(io->seek(io->opaque, -5, SEEK_END | AVSEEK_FORCE), 99995);
  // A negative absolute position is rejected with EINVAL.
  EXPECT_EQ(io->seek(io->opaque, -1, SEEK_SET), AVERROR(EINVAL));
}

TEST_F(MediaIOTest, ClosingReportsWrittenDataThatWasLost) {
  TFormatContextPtr owner(lav::avformat_alloc_context());
  AVIOContext* io = nullptr;
  // /dev/full can be opened for writing, but every write to it fails with ENOSPC.
  ASSERT_EQ(OpenMediaIO(owner.get(), &io, "unicode:utf8:/dev/full", AVIO_FLAG_WRITE, nullptr), 0);
  const std::string data(1000, 'x');
  // These 1000 bytes stay in the context's buffer, so the failed write first happens when closing
  // flushes it, and CloseMediaIO must return that error.
  lav::avio_write(io, reinterpret_cast<const unsigned char*>(data.data()), static_cast<int>(data.size()));
  EXPECT_EQ(CloseMediaIO(&io), AVERROR(ENOSPC));
  // The pointer is cleared even though the close failed.
  EXPECT_EQ(io, nullptr);
}

}  // namespace
