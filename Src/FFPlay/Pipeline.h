#pragma once
// The player's machinery behind TCustomPlayer: the input half (stream context, read, decoding threads) and
// the output half (pacing, clocks, display, audio output).
#include "FFPlay/StreamContext.h"

#include <memory>
#include <string>

namespace player {

// Input half.
// Opens the file and starts the read thread; null on failure (the text is in the player's LastErrorMessage).
std::unique_ptr<TStreamContext> StartStream(TCustomPlayer& player, const std::string& fileName, bool paused);
// Stops every thread of the context and frees what it holds.
void CloseStream(TStreamContext& context);

// Output half.
double Now();  // seconds of the monotonic clock
double AudioClock(TStreamContext& context);
// The device's last take, read as one piece, and the sound clock it reaches at a system time.
TAudioTake LastAudioTake(TStreamContext& context);
double ClockReached(const TAudioTake& take, double now);
double VideoClock(TStreamContext& context);
// The master clock: audio when the file has audio, else video.
double MasterClock(TStreamContext& context);
// When a picture with this PTS is due, on the system clock.
double TargetTime(TStreamContext& context, double pts);
// Shows due pictures (refresh) or shows the current one again (redisplay).
void Refresh(TStreamContext& context, bool redisplay);
void Display(TStreamContext& context);
void RefreshThreadBody(TStreamContext& context);
// The clock side of pausing and resuming.
void TogglePause(TStreamContext& context);

// Audio output.
bool OpenAudioOutput(TStreamContext& context, std::string& error);
void CloseAudioOutput(TStreamContext& context);
// A seek's target: the sound clock stands there until the device plays the samples after it.
void SetAudioClock(TStreamContext& context, double clock);

}  // namespace player
