#pragma once
// Everything one opened file needs while it plays: the container, the three packet queues and decoders, the
// picture and subpicture queues, the clocks and the markers the threads share. Owned by the player.
#include "FFPlay/PacketQueue.h"
#include "FFPlay/PlayerTypes.h"
#include "FFmpeg/AudioPath.h"
#include "FFmpegLoader/Lav.h"
#include "FFmpegLoader/LavOwners.h"
#include "UnicodeProtocol/MediaIO.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class TCustomPlayer;

struct TQueuedPicture {
  TFramePtr Frame;          // YUV 4:2:0 planar, after the filter graph and the hook
  double PTS = 0;           // seconds
  double TargetClock = 0;   // seconds on the system clock
  int64_t Position = -1;    // byte position in the file
  int Serial = 0;           // the video queue's serial it was decoded under: older ones belong to an earlier seek
};

// What the device took in its last call: the clock runs on from Heard for at most Span seconds after Time.
struct TAudioTake {
  double Heard = 0;   // the sound clock being heard at Time
  double Time = 0;    // seconds on the system clock
  double Span = 0;    // the sound handed over and not yet heard at Time
  bool Sound = false; // the take held samples, not only silence
};

struct TQueuedSubpicture {
  double PTS = 0;
  AVSubtitle Subtitle{};
  bool Used = false;
};

struct TStreamContext {
  static constexpr int kPictureQueueSize = 2;
  static constexpr int kSubpictureQueueSize = 4;
  static constexpr int kWaveRingSize = 0x20000;

  TCustomPlayer* Player = nullptr;
  std::string FileName;
  TMediaInput Input;
  AVFormatContext* Format = nullptr;

  // control
  std::atomic<bool> AbortRequest{false};
  std::atomic<int> Paused{0};
  int LastPaused = 0;
  std::atomic<int> ReadPauseReturn{0};
  std::mutex SeekMutex;  // guards the seek request's values
  std::atomic<bool> SeekRequest{false};
  int SeekFlags = 0;
  int64_t SeekTarget = 0;
  int64_t SeekRelative = 0;
  std::atomic<int> OpenStatus{0};  // 0 pending, 1 opened, -1 failed, -2 failed and the read thread finished

  // markers
  bool IsImageSequence = false;
  bool IsCapture = false;
  std::atomic<bool> EofReported{false};
  std::atomic<bool> EndReached{false};
  std::atomic<bool> ReadInProgress{false};
  // A seek made while paused shows its first picture: the serial of that seek until its picture is queued, else 0.
  std::atomic<int> PausedSeekSerial{0};
  std::atomic<int> OpenPausedCounter{0};
  std::atomic<bool> EndReported{false};
  bool ReadErrorReported = false;

  // audio
  int AudioStreamIndex = -1;
  AVStream* AudioStream = nullptr;
  TCodecContextPtr AudioDecoder;
  TPacketQueue AudioQueue;
  TAudioPath AudioConverter;  // decoded samples → signed 16-bit at the device's rate and channels
  std::vector<uint8_t> AudioBuffer;
  size_t AudioBufferIndex = 0;
  double AudioClock = 0;  // at the end of the current block; the audio thread's own
  bool AudioSilence = false;  // the current block is silence put in for want of samples
  bool AudioEndSent = false;  // the decoder and the converter were told the sound ends
  int AudioDecoderSerial = 0;  // the sound thread's own: the serial of the last flush packet it took
  std::atomic<size_t> AudioUnplayed{0};  // bytes of the current block not yet handed to the device
  int AudioChannels = 0;
  int AudioRate = 0;
  std::atomic<uint32_t> AudioDevice{0};
  double AudioLatency = 0;  // seconds from handing a sample to the device until it is heard
  std::mutex AudioTakeMutex;  // the take is read by other threads as one piece
  TAudioTake AudioTake;
  // The sound queue's serial under which the end was reached and the device played every sample, 0 for none:
  // a drain from before a seek does not end the sound after it.
  std::atomic<int> AudioDrainedSerial{0};
  // The sound starts with the first picture, at the open and after a seek, not while the decoder still works on
  // it (for a while at most): the video serial whose first picture it waits for, 0 when it does not wait.
  std::atomic<int> SoundWaitSerial{0};
  std::atomic<double> SoundWaitSince{0};  // set before SoundWaitSerial

  // audio display (the wave form of files without video)
  std::atomic<int> ShowMode{0};
  std::vector<int16_t> WaveRing = std::vector<int16_t>(kWaveRingSize);
  int WaveIndex = 0;  // the ring and its index are guarded by the audio device lock
  int LastTriggerIndex = 0;

  // video
  int VideoStreamIndex = -1;
  AVStream* VideoStream = nullptr;
  TCodecContextPtr VideoDecoder;
  TPacketQueue VideoQueue;
  TQueuedPicture Pictures[kPictureQueueSize];
  int PictureSize = 0, PictureRead = 0, PictureWrite = 0;
  std::mutex PictureMutex;  // guards the picture queue's size and indexes, and target clocks
  std::condition_variable PictureChanged;
  int DecoderSerial = 0;  // the video thread's own: the serial of the last flush packet it took
  std::atomic<bool> VideoDrained{false};  // the decoder gave up its last picture at the end, none is on its way
  double FrameTimer = 0;
  double FrameLastPTS = 0;
  double FrameLastDelay = 0;
  std::atomic<double> VideoClock{0};  // the decoder side: PTS of the next picture
  double VideoCurrentPTS = 0;   // the picture on screen
  double VideoCurrentPTSDrift = 0;
  int64_t VideoCurrentPosition = -1;
  std::atomic<double> SkipFactor{1};
  double SkipCount = 0;
  std::atomic<bool> RefreshPending{false};
  int DisplayWidth = 0;
  int DisplayHeight = 0;
  TFramePtr ShownFrame;  // the picture on screen, for redisplay and FrameBitmap

  // subtitles
  int SubtitleStreamIndex = -1;
  AVStream* SubtitleStream = nullptr;
  TCodecContextPtr SubtitleDecoder;
  TPacketQueue SubtitleQueue;
  TQueuedSubpicture Subpictures[kSubpictureQueueSize];
  int SubpictureSize = 0, SubpictureRead = 0, SubpictureWrite = 0;
  std::mutex SubpictureMutex;  // guards the subpicture queue
  std::condition_variable SubpictureChanged;
  bool SubpictureAbort = false;

  std::thread ReadThread, RefreshThread, VideoThread, SubtitleThread;

  int64_t StartTime = AV_NOPTS_VALUE;
  int64_t Duration = AV_NOPTS_VALUE;
  int64_t AudioDuration = -1;
};
