#pragma once
// The entry functions of the fuzz targets: each takes one input of arbitrary bytes, aborts on a broken
// promise of the code under test and returns 0 otherwise. libFuzzer's programs and the replay of the
// regression inputs in the normal test suite call the same functions.
#include <cstddef>
#include <cstdint>

// The bytes as a media file given to the probe.
int FuzzProbe(const uint8_t* data, size_t size);
// The bytes as the input of a short conversion; the last byte picks the output's kind.
int FuzzConvert(const uint8_t* data, size_t size);
// The bytes up to the first NUL as a settings file; after it, NUL-separated: the edit (its first byte modulo
// 3: write, delete the key, erase the section), section, key and value.
int FuzzIniFile(const uint8_t* data, size_t size);
// NUL-separated option names and values given to one engine in turn.
int FuzzSetOption(const uint8_t* data, size_t size);
// NUL-separated words as kelvo-transcode's command line.
int FuzzCommandLine(const uint8_t* data, size_t size);
// The bytes as a news feed file, read as the feed check reads it.
int FuzzFeed(const uint8_t* data, size_t size);
// The bytes as a media file opened and played briefly by the player.
int FuzzPlayer(const uint8_t* data, size_t size);
