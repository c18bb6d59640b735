#include "FFmpegLoader/CodecLock.h"

#include "Platform/MainThread.h"

std::mutex& CodecMutex() {
  static std::mutex mutex;  // guards codec open/close and stream-information probes across the process
  return mutex;
}

TCodecLock::TCodecLock() {
  std::mutex& mutex = CodecMutex();
  if (IsMainThread())
    WaitServing([&] { return mutex.try_lock(); });
  else
    mutex.lock();
}

TCodecLock::~TCodecLock() { CodecMutex().unlock(); }
