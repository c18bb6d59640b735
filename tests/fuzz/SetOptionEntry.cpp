#include "FuzzEntries.h"
#include "FuzzSupport.h"

#include "FFmpeg/CustomFFmpeg.h"
#include "FFmpegLoader/LavError.h"
#include "FFmpegLogger/FFLogger.h"
#include "Platform/Assert.h"

int FuzzSetOption(const uint8_t* data, size_t size) {
  LoadMediaLibrariesQuietly();
  const std::vector<std::string> words = NulSeparatedWords(data, size);
  TCustomFFmpeg engine, scratch;
  for (size_t i = 0; i + 1 < words.size(); i += 2) {
    const std::string& name = words[i];
    const std::string& value = words[i + 1];
    // The command line's check first, on an engine of its own, then the option itself; both may refuse.
    scratch.OptionRefusal(name, value);
    try {
      engine.SetOption(name, value);
    } catch (const FFmpegException&) {
    } catch (const EAssertionFailed&) {
    }
  }
  FFLogger().SetLogLevel(llQuiet);  // "loglevel" is one of the options
  engine.InitTask();
  return 0;
}
