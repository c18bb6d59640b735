#pragma once
#include <mutex>

// The process-wide codec lock: every codec open and close and every stream-information probe holds it,
// because the libraries open codecs while probing and codec opening is not safe to run concurrently.
std::mutex& CodecMutex();

// Holds the codec lock for its lifetime. On the main thread it waits through WaitServing, so a worker that
// holds the lock while blocked in a hand-off to the main thread still gets served.
class TCodecLock {
public:
  TCodecLock();
  ~TCodecLock();
  TCodecLock(const TCodecLock&) = delete;
  TCodecLock& operator=(const TCodecLock&) = delete;
};
