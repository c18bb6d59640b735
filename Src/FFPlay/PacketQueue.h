#pragma once
// Packets between the read thread and a decoder. The flush packet is one shared object recognised by its
// address: it tells a decoder that a seek happened and its state must go. Each flush packet starts a new
// serial, and every packet carries the serial it was queued under, so a decoder can tell which seek what it
// makes belongs to.
#include "FFmpegLoader/Lav.h"
#include "FFmpegLoader/LavOwners.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>

class TPacketQueue {
public:
  TPacketQueue() = default;
  ~TPacketQueue() { Flush(); }
  TPacketQueue(const TPacketQueue&) = delete;
  TPacketQueue& operator=(const TPacketQueue&) = delete;

  // The marker packet; never freed, never queued by value.
  static AVPacket* FlushPacket();

  // Takes the packet's reference (the packet is left empty). The flush packet is queued as the marker.
  void Put(AVPacket* packet);
  void PutFlush() { Put(FlushPacket()); }
  // Queues an empty packet: the decoder drains what it holds.
  void PutEmpty();
  // Blocking: waits for a packet or the abort. Returns the flush packet itself, or a packet the caller owns;
  // null on abort. Non-blocking: null when nothing is queued. serial receives the packet's serial.
  AVPacket* Get(bool block, int* serial = nullptr);
  // Frees every queued packet.
  void Flush();
  void Abort();
  void Start();  // clears the abort

  int Packets() const;
  int64_t Bytes() const;
  // The serial of the last flush packet queued.
  int Serial() const;

private:
  struct TEntry {
    AVPacket* Packet;
    int Serial;
  };
  mutable std::mutex mutex_;  // guards packets_, bytes_, serial_ and abort_
  std::condition_variable changed_;
  std::deque<TEntry> packets_;
  int serial_ = 0;
  int64_t bytes_ = 0;
  bool abort_ = false;
};
