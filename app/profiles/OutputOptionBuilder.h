#pragma once
#include "FFTranscoder/TranscoderOptions.h"
#include "jobs/JobRecord.h"

#include <functional>

class TAVProbe;

namespace Profiles {

class TProfileDefinition;
class TProfileChoices;

// The one question of the builder (an unusable frame size): true takes 320x240, false the source size.
using TFrameSizeQuestion = std::function<bool()>;

// Asks "Error output Video Size.Use the default size 320x240?" through Desktop() (caption "Warning",
// Yes/No, question icon).
bool AskDefaultFrameSize();

// Fills output (and, for an audio-only job, input) for one job from the profile's definition, the user's
// choices, the job's zoom and crop and the probed source. job.ZoomMode is already set from "parazoom".
// A non-integer "paraVolume" raises FFmpegException ("'%s' is not a valid integer value") after which
// nothing more is set.
void BuildOutputOptions(const TlvFilesRecord& job, const TProfileDefinition& definition,
                        const TProfileChoices& choices, TAVProbe& probe, TOutputOptions& output,
                        TInputOptions& input, const TFrameSizeQuestion& ask = AskDefaultFrameSize);

}  // namespace Profiles
