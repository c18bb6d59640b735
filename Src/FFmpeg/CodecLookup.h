#pragma once
// Codec look-up by the names the system stores. Some stored names have no encoder of that name in this
// library generation and are mapped to the one that does the job.
#include "FFmpegLoader/Lav.h"

#include <string>

// The encoder name to look up for a stored name: "libfaac" → "aac", "libflac" → "flac",
// "vorbis" → "libvorbis" (the built-in one is experimental), "libamr_nb" → "libopencore_amrnb".
std::string EncoderNameFor(const std::string& storedName);

// An empty name succeeds with no codec. Otherwise looks up an encoder or decoder of that name and
// media type that the strictness allows; on failure `error` holds the message and the result is false.
bool LookUpCodec(const std::string& name, AVMediaType type, bool encoder, int strictness, const AVCodec*& codec,
                 std::string& error);
