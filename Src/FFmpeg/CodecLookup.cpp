/*
 * Resolves a codec by name as an encoder or decoder. Stored encoder names are renamed first, and
 * the result must match the media type and the strictness. Failures are returned as message text,
 * not thrown.
 */
#include "FFmpeg/CodecLookup.h"

#include "Platform/Format.h"

#include <map>

std::string EncoderNameFor(const std::string& storedName) {
  static const std::map<std::string, std::string> kRenamed = {
      {"libfaac", "aac"}, {"libflac", "flac"}, {"vorbis", "libvorbis"}, {"libamr_nb", "libopencore_amrnb"}};
  const auto found = kRenamed.find(storedName);
  return found == kRenamed.end() ? storedName : found->second;
}

bool LookUpCodec(const std::string& name, AVMediaType type, bool encoder, int strictness, const AVCodec*& codec,
                 std::string& error) {
  // Cleared first, so an empty name and every failure leave codec null.
  codec = nullptr;
  if (name.empty()) return true;
  const char* word = encoder ? "encoder" : "decoder";
  const std::string lookUp = encoder ? EncoderNameFor(name) : name;
  const AVCodec* found = encoder ? lav::avcodec_find_encoder_by_name(lookUp.c_str())
                                 : lav::avcodec_find_decoder_by_name(lookUp.c_str());
  if (!found) {
    error = Format("Unknown %s '%s'", word, lookUp.c_str());
    return false;
  }
  if (found->type != type) {
    error = Format("Invalid %s type '%s'", word, lookUp.c_str());
    return false;
  }
  // Experimental codecs pass only when strictness is at or below FF_COMPLIANCE_EXPERIMENTAL. The
  // message names the codec by the library's own name.
  if ((found->capabilities & AV_CODEC_CAP_EXPERIMENTAL) && strictness > FF_COMPLIANCE_EXPERIMENTAL) {
    error = Format("%s '%s' is experimental and might produce bad results.\r\n"
                   "Add '-strict experimental' if you want to use it.",
                   word, found->name);
    // The libraries' default codec for an id is a non-experimental one when there is one.
    const AVCodec* usual = encoder ? lav::avcodec_find_encoder(found->id) : lav::avcodec_find_decoder(found->id);
    // The hint is added only when the default codec for the same id is itself not experimental.
    if (usual && !(usual->capabilities & AV_CODEC_CAP_EXPERIMENTAL))
      error += "\r\n" + Format("Or use the non experimental %s '%s'.", word, usual->name);
    return false;
  }
  codec = found;
  return true;
}
