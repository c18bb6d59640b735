/*
 * Loads the bytes as a media file with TAVProbe and, once loaded, calls each query the job list
 * and information window use, checking that a failed load gives a reason, no stream is both audio
 * and video, and first-stream indices stay below the count.
 */
#include "FuzzEntries.h"
#include "FuzzSupport.h"

#include "Probe/AVProbe.h"

int FuzzProbe(const uint8_t* data, size_t size) {
  LoadMediaLibrariesQuietly();
  const std::string file = WriteScratchFile("probed", data, size);
  TAVProbe probe;
  if (!probe.LoadFile(file)) {
    if (probe.LastError().empty()) FuzzFailure("a failed load without a reason");
    return 0;
  }
  // Everything the job list and the information window ask of a loaded file.
  probe.GetFileStreamInfo();
  probe.DumpFormat();
  probe.GetFormatName();
  // Runs from -1 to the count inclusive, so both out-of-range ends are asked too.
  for (int index = -1; index <= probe.StreamCount(); ++index) {
    TAudioStreamInfo audio;
    TVideoStreamInfo video;
    const bool isAudio = probe.GetAudioStreamInfo(index, audio);
    const bool isVideo = probe.GetVideoStreamInfo(index, video);
    if (index >= 0 && isAudio && isVideo) FuzzFailure("a stream reported as audio and video");
    probe.IsAudioStream(index);
    probe.IsVideoStream(index);
  }
  if (probe.FirstVideoStream() >= probe.StreamCount() || probe.FirstAudioStream() >= probe.StreamCount())
    FuzzFailure("a first stream beyond the stream count");
  probe.CloseFile();
  return 0;
}
