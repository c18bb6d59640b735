/*
 * Hands packets between threads through a mutex-guarded deque and a condition variable that Put
 * and Abort notify. Put moves an ordinary packet's reference into a fresh heap packet, which the
 * caller of Get then owns. The flush marker passes by address instead, and the serial is raised
 * under the same lock that stamps the entry. Bytes counts each packet's payload plus kNodeSize,
 * and the marker counts only kNodeSize.
 */
#include "FFPlay/PacketQueue.h"

namespace {
// Bookkeeping of one queued packet beside its payload, as counted against the read thread's limits.
constexpr int64_t kNodeSize = 72;
}  // namespace

AVPacket* TPacketQueue::FlushPacket() {
  // A function-local static gives one address for the program's lifetime, and that address is what
  // Put, Get and Flush compare against.
  static AVPacket marker{};
  return &marker;
}

void TPacketQueue::Put(AVPacket* packet) {
  AVPacket* queued = packet;
  if (packet != FlushPacket()) {
    queued = lav::av_packet_alloc();
    if (!queued) return;
    lav::av_packet_move_ref(queued, packet);
  }
  {
    std::lock_guard lock(mutex_);
    // The marker's own entry already carries the new serial.
    if (queued == FlushPacket()) ++serial_;
    packets_.push_back({queued, serial_});
    bytes_ += (queued == FlushPacket() ? 0 : queued->size) + kNodeSize;
  }
  changed_.notify_all();
}

void TPacketQueue::PutEmpty() {
  AVPacket* empty = lav::av_packet_alloc();
  if (!empty) return;
  Put(empty);
  lav::av_packet_free(&empty);
}

AVPacket* TPacketQueue::Get(bool block, int* serial) {
  std::unique_lock lock(mutex_);
  for (;;) {
    if (abort_) return nullptr;
    if (!packets_.empty()) {
      AVPacket* packet = packets_.front().Packet;
      if (serial) *serial = packets_.front().Serial;
      packets_.pop_front();
      // Mirrors the count in Put: a 1000-byte packet adds 1072 and removes 1072, and the marker
      // adds and removes 72.
      bytes_ -= (packet == FlushPacket() ? 0 : packet->size) + kNodeSize;
      return packet;
    }
    if (!block) return nullptr;
    changed_.wait(lock);
  }
}

void TPacketQueue::Flush() {
  std::lock_guard lock(mutex_);
  // The marker is skipped because it is never freed; serial_ and abort_ are left as they are.
  for (TEntry& entry : packets_)
    if (entry.Packet != FlushPacket()) lav::av_packet_free(&entry.Packet);
  packets_.clear();
  bytes_ = 0;
}

void TPacketQueue::Abort() {
  {
    std::lock_guard lock(mutex_);
    abort_ = true;
  }
  changed_.notify_all();
}

void TPacketQueue::Start() {
  std::lock_guard lock(mutex_);
  abort_ = false;
}

int TPacketQueue::Packets() const {
  std::lock_guard lock(mutex_);
  return static_cast<int>(packets_.size());
}

int64_t TPacketQueue::Bytes() const {
  std::lock_guard lock(mutex_);
  return bytes_;
}

int TPacketQueue::Serial() const {
  std::lock_guard lock(mutex_);
  return serial_;
}
