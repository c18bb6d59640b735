#pragma once
#include <QString>

#include <optional>

namespace Profiles {

class TProfileDefinition;
class TProfileChoices;

// The format file offers encoders, channels and volumes by label; the settings file stores what the
// conversion needs. Each lookup gives no value for a label outside its table: then only the chosen index
// is stored.

// Video encoder labels compare in lower case: "mpeg-4" → "mpeg4", "xvid" → "libxvid", "h264" → "libx264",
// and the container and codec labels ("mov", "wmv2", "mjpeg" ...) stand for themselves in lower case.
std::optional<QString> VideoEncoderName(const QString& label);
// Whether applying the label also copies the definition's H.264 extras.
bool IsH264Label(const QString& label);
// Audio encoder labels compare in lower case: "mp3" → "libmp3lame", "aac" → "libfaac", "wma2" → "wmav2" ...
std::optional<QString> AudioEncoderName(const QString& label);
// "as source", "mono 1 channel" → "1", "stereo 2 channels" → "2", compared exactly.
std::optional<QString> ChannelValue(const QString& label);
// A volume label is a whole percentage and one more character ("150%"); the percentages 25 … 400 that take
// effect map to the level × 256 / 100 ("384"). A label whose percentage is not a whole number raises
// FFmpegException "'%s' is not a valid integer value", the conversion's message.
std::optional<QString> VolumeValue(const QString& label);

// The zoom items of the option panel by index: "full", "lbox", "pan", and "center" for an index 3 that no
// control offers; empty for anything else. ZoomIndex is the inverse, -1 for an unknown value.
QString ZoomValue(int index);
int ZoomIndex(const QString& value);

// Copies the definition's H.264 extras into the choices: "paraBitExact" when "true", the maximum bit rate,
// buffer size, level, quantiser scale and key-frame interval when above 0, "paraCoder" when 0 or more.
// A number that is not whole raises "'%s' is not a valid integer value"; keys copied before it stay.
void CopyH264Extras(const TProfileDefinition& definition, const TProfileChoices& choices);

}  // namespace Profiles
