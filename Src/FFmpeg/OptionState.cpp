/*
 * Puts the per-file and per-stream settings back to their defaults once a file or stream has taken
 * them. Frame size, rates and channels stay, so later outputs follow the last input read.
 */
#include "FFmpeg/OptionState.h"

void TOptionState::ResetAfterInput() {
  FileFormat.clear();
  ImageFromPgmYuv = false;
  StartTime = 0;
  ProgramId = 0;
  LoopInput = false;
  // Zero means not scaled, so the next input's streams keep their time stamps unless scaled again.
  InputTsScale.fill(0);
  VideoChannel = 0;
  VideoCodecName.clear();
  AudioCodecName.clear();
  SubtitleCodecName.clear();
}

void TOptionState::ResetAfterOutput() {
  FileFormat.clear();
  Metadata.clear();
  StreamIdMap.fill(0);
  LoopOutput = -1;
}

void TOptionState::ResetAfterVideoStream() {
  VideoDisable = false;
  VideoCodecName.clear();
  VideoStreamCopy = false;
  FramePixelFormat = AV_PIX_FMT_NONE;
  VideoLanguage.clear();
  VideoBitstreamFilters.clear();
}

void TOptionState::ResetAfterAudioStream() {
  AudioDisable = false;
  AudioCodecName.clear();
  AudioStreamCopy = false;
  AudioLanguage.clear();
  AudioBitstreamFilters.clear();
}

void TOptionState::ResetAfterSubtitleStream() {
  SubtitleDisable = false;
  SubtitleCodecName.clear();
  SubtitleStreamCopy = false;
  SubtitleLanguage.clear();
  SubtitleBitstreamFilters.clear();
}
