#include "UnicodeProtocol/MediaIO.h"

#include "UnicodeProtocol/PartFiles.h"
#include "UnicodeProtocol/UnicodeName.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

namespace {

constexpr int kBufferSize = 32768;

using TIoOpen = int (*)(AVFormatContext*, AVIOContext**, const char*, int, AVDictionary**);
// The libraries' own opener, taken from the first context we install into; it is the same for every context.
std::atomic<TIoOpen> libraryOpen{nullptr};

struct TUnicodeFile {
  int Fd;
};

int FdOf(void* opaque) { return static_cast<TUnicodeFile*>(opaque)->Fd; }

int UnicodeRead(void* opaque, uint8_t* buffer, int size) {
  for (;;) {
    const ssize_t count = read(FdOf(opaque), buffer, static_cast<size_t>(size));
    if (count > 0) return static_cast<int>(count);
    if (count == 0) return AVERROR_EOF;
    if (errno != EINTR) return AVERROR(errno);
  }
}

int UnicodeWrite(void* opaque, uint8_t* buffer, int size) {
  int written = 0;
  while (written < size) {
    const ssize_t count = write(FdOf(opaque), buffer + written, static_cast<size_t>(size - written));
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) return AVERROR(errno);
    written += static_cast<int>(count);
  }
  return written;
}

int64_t UnicodeSeek(void* opaque, int64_t offset, int whence) {
  if (whence & AVSEEK_SIZE) {
    struct stat info;
    if (fstat(FdOf(opaque), &info) != 0) return AVERROR(errno);
    return S_ISFIFO(info.st_mode) ? 0 : info.st_size;
  }
  const off_t position = lseek(FdOf(opaque), offset, whence & ~AVSEEK_FORCE);
  return position < 0 ? AVERROR(errno) : position;
}

bool IsUnicodeFile(const AVIOContext* pb) { return pb->seek == UnicodeSeek; }

int OpenUnicodeFile(AVIOContext** pb, const std::string& path, int flags) {
  const bool writing = flags & AVIO_FLAG_WRITE;
  // Read-write keeps what the file holds, as the libraries' own file protocol does.
  const int access = (flags & AVIO_FLAG_READ_WRITE) == AVIO_FLAG_READ_WRITE ? O_RDWR | O_CREAT
                     : writing                                             ? O_WRONLY | O_CREAT | O_TRUNC
                                                                           : O_RDONLY;
  const int fd = open(path.c_str(), access | O_CLOEXEC, 0666);
  if (fd < 0) return AVERROR(errno);
  struct stat info;
  if (fstat(fd, &info) != 0 || S_ISDIR(info.st_mode)) {
    const int error = S_ISDIR(info.st_mode) ? EISDIR : errno;
    close(fd);
    return AVERROR(error);
  }
  auto file = std::make_unique<TUnicodeFile>(TUnicodeFile{fd});
  auto* buffer = static_cast<unsigned char*>(lav::av_malloc(kBufferSize));
  AVIOContext* context = buffer ? lav::avio_alloc_context(buffer, kBufferSize, writing, file.get(), UnicodeRead,
                                                          writing ? UnicodeWrite : nullptr, UnicodeSeek)
                                : nullptr;
  if (!context) {
    lav::av_free(buffer);
    close(fd);
    return AVERROR(ENOMEM);
  }
  file.release();
  *pb = context;
  return 0;
}

int CloseUnicodeFile(AVIOContext* pb) {
  int result = 0;
  if (pb->write_flag) {
    lav::avio_flush(pb);
    result = pb->error;
  }
  auto* file = static_cast<TUnicodeFile*>(pb->opaque);
  if (close(file->Fd) != 0 && result == 0) result = AVERROR(errno);
  delete file;
  // The buffer may have been replaced by the libraries: free the one the context holds now.
  lav::av_freep(&pb->buffer);
  lav::avio_context_free(&pb);
  return result;
}

int MediaIOOpen(AVFormatContext* context, AVIOContext** pb, const char* url, int flags, AVDictionary** options) {
  // Nested contexts of a muxer share the opaque of the one we made.
  if (auto* output = static_cast<TMediaOutput*>(context->opaque); output && url)
    return output->OpenMuxerFile(context, pb, url, flags, options);
  return OpenMediaIO(context, pb, url ? url : "", flags, options);
}

int MediaIOClose(AVFormatContext* context, AVIOContext* pb) {
  const int result = CloseMediaIO(&pb);
  // Some muxers carry on past a file they could not write (hls retries, then goes on to the next segment).
  if (auto* output = static_cast<TMediaOutput*>(context->opaque); output && result < 0) output->MuxerFileLost(result);
  return result;
}

}  // namespace

void InstallMediaIO(AVFormatContext* context) {
  if (context->io_open != MediaIOOpen) {
    TIoOpen expected = nullptr;
    libraryOpen.compare_exchange_strong(expected, context->io_open);
    context->io_open = MediaIOOpen;
  }
  context->io_close2 = MediaIOClose;
}

int OpenMediaIO(AVFormatContext* context, AVIOContext** pb, const std::string& url, int flags,
                AVDictionary** options) {
  *pb = nullptr;
  std::string path;
  if (SplitUnicodeUrl(url, path)) return OpenUnicodeFile(pb, path, flags);
  InstallMediaIO(context);
  return libraryOpen.load()(context, pb, url.c_str(), flags, options);
}

int CloseMediaIO(AVIOContext** pb) {
  AVIOContext* context = *pb;
  *pb = nullptr;
  if (!context) return 0;
  if (IsUnicodeFile(context)) return CloseUnicodeFile(context);
  return lav::avio_closep(&context);
}

int TMediaInput::Open(const std::string& url, const AVInputFormat* format, AVDictionary** options,
                      int contextFlags) {
  Close();
  TFormatContextPtr context(lav::avformat_alloc_context());
  if (!context) return AVERROR(ENOMEM);
  context->flags |= contextFlags;
  context->interrupt_callback = interrupt_;
  InstallMediaIO(context.get());

  TMediaIOPtr io;
  int score = AVPROBE_SCORE_MAX;
  if (!format || !(format->flags & AVFMT_NOFILE)) {
    // The libraries' opener compares with the context's URL, which the open below sets again (unfreed).
    context->url = lav::av_strdup(url.c_str());
    if (!context->url) return AVERROR(ENOMEM);
    AVIOContext* opened = nullptr;
    const int error = OpenMediaIO(context.get(), &opened, url, AVIO_FLAG_READ, options);
    lav::av_freep(&context->url);
    if (error < 0) return error;
    io.reset(opened);
    if (!format) {
      // Probing here tells data that nothing recognises from a recognised container that is damaged:
      // the libraries answer both with AVERROR_INVALIDDATA.
      score = lav::av_probe_input_buffer2(io.get(), &format, url.c_str(), context.get(), 0, 0);
      if (score < 0) return score == AVERROR_INVALIDDATA ? AVERROR_DEMUXER_NOT_FOUND : score;
      if (format->flags & AVFMT_NOFILE) io.reset();  // it opens its files itself, through io_open
    }
  }
  context->pb = io.get();
  AVFormatContext* opening = context.release();
  // On failure the libraries free the context but leave a stream the caller supplied to the caller.
  const int error = lav::avformat_open_input(&opening, url.c_str(), format, options);
  if (error < 0) {
    // A guess below the retry score rests on the name or a few bytes, not on the data's structure.
    if (error == AVERROR_INVALIDDATA && score <= AVPROBE_SCORE_RETRY) return AVERROR_DEMUXER_NOT_FOUND;
    return error;
  }
  context_ = opening;
  io_ = std::move(io);
  return 0;
}

void TMediaInput::Close() {
  if (context_) lav::avformat_close_input(&context_);
  io_.reset();
}

int TMediaOutput::Open(const std::string& url, const std::string& formatName) {
  Close();
  AVFormatContext* allocated = nullptr;
  const int error = lav::avformat_alloc_output_context2(
      &allocated, nullptr, formatName.empty() ? nullptr : formatName.c_str(), url.c_str());
  if (error < 0) return error;
  context_.reset(allocated);
  url_ = url;
  lost_ = 0;
  allocated->opaque = this;  // muxers that make their own files name them to us (MediaIOOpen)
  InstallMediaIO(allocated);
  return 0;
}

int TMediaOutput::SetContextUrl(const std::string& url) {
  char* copy = lav::av_strdup(url.c_str());
  if (!copy) return AVERROR(ENOMEM);
  lav::av_free(context_->url);
  context_->url = copy;
  return 0;
}

int TMediaOutput::CreateFiles(const std::string& path, AVDictionary** options) {
  AVFormatContext* context = context_.get();
  if (context->oformat->flags & AVFMT_NOFILE) {
    if (path.empty()) return 0;
    // The muxer is given a name in the hidden folder, and derives the names of its files from it.
    muxerFiles_.Create(path);
    muxerFiles_.MoveNamedFiles(options, path);
    const std::string writing = muxerFiles_.MuxerPath(path);
    return writing == path ? 0 : SetContextUrl(MediaFileName(writing));
  }
  if (context->pb) return 0;
  std::string writing = url_;
  if (!path.empty()) {
    if (const int error = file_.Create(path); error < 0) return error;
    if (file_.Staged()) {
      writing = MediaFileName(file_.WritingPath());
      // Muxers that read their file again at the end (mp4 faststart) open it by the context's name.
      if (const int error = SetContextUrl(writing); error < 0) return error;
    }
  }
  return OpenMediaIO(context, &context->pb, writing, AVIO_FLAG_WRITE, nullptr);
}

int TMediaOutput::WriteHeader(AVDictionary** options) {
  if (!context_) return AVERROR(EINVAL);
  AVFormatContext* context = context_.get();
  fileFailed_ = true;
  const std::string path = LocalPathOf(url_);
  // What a run killed before it could clean up left behind goes with the next run into the folder.
  if (!path.empty()) RemoveStaleParts(FolderOf(path));
  if (const int error = CreateFiles(path, options); error < 0) {
    DiscardFiles();
    return error;
  }
  fileFailed_ = false;
  const int result = lav::avformat_write_header(context, options);
  if (result < 0) {
    fileFailed_ = context->pb && context->pb->error < 0;
    // What a refused header wrote is no file anyone could read, whatever its size.
    DiscardFiles();
    return result;
  }
  headerWritten_ = true;
  return 0;
}

int TMediaOutput::OpenMuxerFile(AVFormatContext* context, AVIOContext** pb, const std::string& url, int flags,
                                AVDictionary** options) {
  const std::string path = LocalPathOf(url);
  std::string opening;
  if (path.empty() || (file_.Staged() && path == file_.WritingPath()))
    return OpenMediaIO(context, pb, url, flags, options);
  if (const int error = muxerFiles_.PathToOpen(path, flags, opening); error < 0) return error;
  return OpenMediaIO(context, pb, opening == path ? url : MediaFileName(opening), flags, options);
}

int TMediaOutput::Flush() {
  // Muxers never close the stream of their context: that is the caller's.
  const int result = context_ ? CloseMediaIO(&context_->pb) : 0;
  return result < 0 ? result : lost_;
}

int TMediaOutput::Close() {
  if (!context_) return 0;
  int result = Flush();
  // Freed first: a muxer closes what it still holds open before its files take their targets' places.
  Free();
  if (result >= 0) result = lost_;
  if (result < 0) {
    DiscardFiles();
    return result;
  }
  result = file_.Commit();
  if (result < 0) muxerFiles_.Discard();
  else result = muxerFiles_.Commit();
  return result;
}

void TMediaOutput::Discard() {
  if (context_) CloseMediaIO(&context_->pb);
  Free();
  DiscardFiles();
}

void TMediaOutput::DiscardFiles() {
  if (context_) CloseMediaIO(&context_->pb);
  file_.Discard();
  muxerFiles_.Discard();
}

void TMediaOutput::Free() {
  context_.reset();
  url_.clear();
  headerWritten_ = false;
}

std::string LocalPathOf(const std::string& url) {
  std::string path;
  if (SplitUnicodeUrl(url, path)) return path;
  if (url.rfind("file:", 0) == 0) return url.substr(5);
  const size_t colon = url.find(':');
  const size_t slash = url.find('/');
  if (colon != std::string::npos && (slash == std::string::npos || colon < slash)) return "";
  return url;
}
