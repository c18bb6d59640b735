/*
 * Tests the process-wide media library loader reached through FFLoader(). They cover the file name
 * bound for each library key, loading and unloading whole sets by mask, and the exact error text
 * when a file is missing, is not a shared object, or lacks an entry point. Most tests build a
 * scratch folder, sometimes filled with copies of the system's libraries found through the dynamic
 * linker, point the loader at it, and then check both the loader's status records and the lav::
 * function pointers, which they expect null before a load and after an unload or a failed load.
 * The last tests cover floating-point exception masking and how the codec lock cooperates with
 * main-thread hand-offs.
 */
#include "FFmpegLoader/CodecLock.h"
#include "FFmpegLoader/FFmpegLoader.h"
#include "FFmpegLoader/Lav.h"
#include "Platform/Assert.h"
#include "Platform/MainThread.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <link.h>

#include <atomic>
#include <cfenv>
#include <filesystem>
#include <thread>

namespace fs = std::filesystem;

namespace {

// Each test runs in a process of its own, so the process's one loader starts fresh every time; still,
// every test leaves it as it found it.
class LoaderTest : public ::testing::Test {
protected:
  void SetUp() override { InitMainThread(); }
  // Undoes every setting a test may change: a wide unload mask, an empty folder, and a blank
  // FileName in every status record, since a non-empty FileName overrides what LibraryFileName
  // returns.
  void TearDown() override {
    TFFmpegLoader& loader = FFLoader();
    loader.Unload(0xFF);
    loader.SetLibraryFolder("");
    for (int i = 0; i < kLibraryKeyCount; ++i) loader.Status(static_cast<TLibraryKey>(i)).FileName.clear();
  }
  TempDir dir;
  // create_directories does nothing if the folder already exists, so repeated calls are harmless;
  // the path has no trailing slash, which is why callers append "/" and a name.
  std::string LibAV() {
    const std::string folder = dir.File("LibAV");
    fs::create_directories(folder);
    return folder;
  }
};

// Produces the dynamic linker's own message for a file it refuses, so the loader's error text can
// be compared in full; the open itself is expected to fail.
std::string DlopenError(const std::string& path) {
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  EXPECT_EQ(handle, nullptr);
  const char* text = dlerror();
  return text ? text : "";
}

// Where the system keeps the media libraries, asked of the dynamic linker about a real one. The probe may
// keep the system's avutil in the process: tests check what the loader bound.
fs::path SystemLibraryFolder() {
  Dl_info info{};
  // The bare soname lets the linker's normal search choose the file, and dladdr on one of its
  // symbols then yields that file's full path.
  void* probe = dlopen("libavutil.so.57", RTLD_NOW | RTLD_LOCAL);
  EXPECT_NE(probe, nullptr);
  if (!probe) return {};
  EXPECT_NE(dladdr(dlsym(probe, "avutil_version"), &info), 0);
  // A null dli_fname gives an empty path, whose parent is empty too; callers assert against that.
  const fs::path folder = fs::path(info.dli_fname ? info.dli_fname : "").parent_path();
  dlclose(probe);
  return folder;
}

// The files a private folder needs for the transcoder set; libswresample has no key in the
// loader's table but is copied too.
const char* const kTranscoderFiles[] = {"libavutil.so.57",   "libswresample.so.4", "libavcodec.so.59",
                                        "libavformat.so.59", "libswscale.so.6",    "libavfilter.so.8"};

TEST_F(LoaderTest, FileNamesAreTheSonamesOfThisLibraryGeneration) {
  const std::pair<TLibraryKey, const char*> cases[] = {
      {TLibraryKey::avcodec, "libavcodec.so.59"}, {TLibraryKey::avdevice, "libavdevice.so.59"},
      {TLibraryKey::avfilter, "libavfilter.so.8"}, {TLibraryKey::avformat, "libavformat.so.59"},
      {TLibraryKey::avutil, "libavutil.so.57"},    {TLibraryKey::swscale, "libswscale.so.6"},
      {TLibraryKey::msvcrt, "libc.so.6"},          {TLibraryKey::SDL, "libSDL2-2.0.so.0"}};
  // The msvcrt key resolves to the C library on this platform.
  for (auto [key, name] : cases) EXPECT_EQ(FFLoader().LibraryFileName(key), name);
}

TEST_F(LoaderTest, TheTranscoderSetLoadsAndItsEntryPointsWork) {
  TFFmpegLoader& loader = FFLoader();
  // Before any Load, the set reports not loaded and its entry points are still null.
  EXPECT_FALSE(loader.AreLoaded(kTranscoderLibraries));
  EXPECT_EQ(lav::avcodec_version, nullptr);
  ASSERT_TRUE(loader.Load(kTranscoderLibraries)) << loader.LastError();
  EXPECT_TRUE(loader.AreLoaded(kTranscoderLibraries));
  // Load binds only the libraries in the mask it is given: avdevice and SDL stay out of the
  // transcoder set.
  EXPECT_FALSE(loader.IsLoaded(TLibraryKey::avdevice));
  EXPECT_FALSE(loader.IsLoaded(TLibraryKey::SDL));
  // avcodec_version keeps the major number above bit 16, so the shift checks the loaded file
  // against the headers this test was built with.
  EXPECT_EQ(lav::avcodec_version() >> 16, unsigned(LIBAVCODEC_VERSION_MAJOR));
  EXPECT_NE(lav::avcodec_find_decoder(AV_CODEC_ID_MPEG4), nullptr);
  EXPECT_STREQ(lav::av_get_pix_fmt_name(AV_PIX_FMT_BGR24), "bgr24");

  // A second Load opens nothing again: the handles stay the very same.
  void* handle = loader.Status(TLibraryKey::avformat).Handle;
  ASSERT_TRUE(loader.Load(kTranscoderLibraries));
  EXPECT_EQ(loader.Status(TLibraryKey::avformat).Handle, handle);

  // Unloading the set clears its function pointers again.
  loader.Unload(kTranscoderLibraries);
  EXPECT_FALSE(loader.IsLoaded(TLibraryKey::avcodec));
  EXPECT_EQ(lav::avcodec_version, nullptr);
}

TEST_F(LoaderTest, ThePlayerSetBringsSdl) {
  ASSERT_TRUE(FFLoader().Load(kPlayerLibraries)) << FFLoader().LastError();
  SDL_version version{};
  lav::SDL_GetVersion(&version);
  EXPECT_EQ(version.major, 2);
}

// libavfilter is replaced by a text file while the libraries opened before it are real, so the
// failure must also release those.
TEST_F(LoaderTest, ANonLibraryInTheFolderFailsTheSetAndUnloadsWhatCameBefore) {
  const std::string folder = LibAV();
  const fs::path systemFolder = SystemLibraryFolder();
  ASSERT_FALSE(systemFolder.empty());
  for (const char* name : kTranscoderFiles) fs::copy_file(systemFolder / name, folder + "/" + name);
  const std::string bogus = folder + "/libavfilter.so.8";
  fs::remove(bogus);
  WriteFileBytes(bogus, "this is not a shared object\n");
  TFFmpegLoader& loader = FFLoader();
  loader.SetLibraryFolder(folder);
  EXPECT_FALSE(loader.Load(kTranscoderLibraries));
  // The message is the loader's prefix followed by exactly what dlopen said about that file.
  EXPECT_EQ(loader.LastError(), "Load library " + bogus + " error: " + DlopenError(bogus));
  EXPECT_FALSE(loader.IsLoaded(TLibraryKey::avcodec));
  EXPECT_EQ(loader.Status(TLibraryKey::avcodec).Handle, nullptr);
  EXPECT_EQ(lav::avcodec_open2, nullptr);
}

TEST_F(LoaderTest, ALibraryWithoutTheEntryPointsFailsWithTheFunctionsName) {
  const std::string folder = LibAV();
  // The blank object loads fine under avutil's soname, so only the first symbol lookup can fail.
  fs::copy_file(KELVO_BLANK_LIBRARY, folder + "/libavutil.so.57");
  TFFmpegLoader& loader = FFLoader();
  loader.SetLibraryFolder(folder + "/");  // a trailing slash is not doubled
  EXPECT_FALSE(loader.LoadLibrary(TLibraryKey::avutil));
  const std::string expected = "Load function avutil_version@libavutil.so.57 error: ";
  EXPECT_EQ(loader.LastError().substr(0, expected.size()), expected);
  // The rest of the message is the dynamic linker's undefined-symbol text for the first entry
  // point.
  EXPECT_NE(loader.LastError().find("undefined symbol: avutil_version"), std::string::npos) << loader.LastError();
  EXPECT_FALSE(loader.IsLoaded(TLibraryKey::avutil));
  EXPECT_EQ(loader.Status(TLibraryKey::avutil).Handle, nullptr);
  // A library whose lookup failed is closed again, and its pointers are left null.
  EXPECT_EQ(lav::avutil_version, nullptr);
}

TEST_F(LoaderTest, AFileNameInTheStatusRecordIsUsedUnchanged) {
  TFFmpegLoader& loader = FFLoader();
  // A FileName set in the status record is used verbatim as the path, even where it is not a
  // soname.
  loader.Status(TLibraryKey::avutil).FileName = KELVO_BLANK_LIBRARY;
  EXPECT_EQ(loader.LibraryFileName(TLibraryKey::avutil), KELVO_BLANK_LIBRARY);
  EXPECT_FALSE(loader.LoadLibrary(TLibraryKey::avutil));
  EXPECT_NE(loader.LastError().find(std::string("avutil_version@") + KELVO_BLANK_LIBRARY), std::string::npos)
      << loader.LastError();

  // A bare soname override still loads, through the linker's normal search.
  loader.Status(TLibraryKey::swscale).FileName = "libswscale.so.6";
  EXPECT_TRUE(loader.LoadLibrary(TLibraryKey::swscale)) << loader.LastError();
}

TEST_F(LoaderTest, AMissingLibraryNamesTheFullPathInTheFolder) {
  const std::string folder = LibAV();
  TFFmpegLoader& loader = FFLoader();
  loader.SetLibraryFolder(folder);
  // Only SDL's name is overridden; because the player set fails at SDL, avutil, loaded earlier in
  // that set, must end up unloaded.
  loader.Status(TLibraryKey::SDL).FileName = "libkelvo-does-not-exist.so.1";
  EXPECT_FALSE(loader.Load(kPlayerLibraries));
  const std::string expected = "Load library " + folder + "/libkelvo-does-not-exist.so.1 error: ";
  EXPECT_EQ(loader.LastError().substr(0, expected.size()), expected);
  EXPECT_FALSE(loader.IsLoaded(TLibraryKey::avutil));
}

// Walks every object mapped into the process; a match needs a path that starts with the folder and
// contains the stem. Returning 0 keeps the walk going, so all objects are checked. This serves
// libswresample, which has no lav:: symbol that dladdr could be asked about.
bool ObjectLoadedFrom(const std::string& folder, const char* stem) {
  struct Query {
    std::string Folder;
    const char* Stem;
    bool Found = false;
  } query{folder, stem};
  dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void* data) {
        auto* q = static_cast<Query*>(data);
        const std::string name = info->dlpi_name ? info->dlpi_name : "";
        if (name.rfind(q->Folder, 0) == 0 && name.find(q->Stem) != std::string::npos) q->Found = true;
        return 0;
      },
      &query);
  return query.Found;
}

// A folder that holds the libraries is used for them and for what they depend on, so that only one copy of
// each library is in the process.
TEST_F(LoaderTest, LibrariesInTheFolderAreUsedWithTheirDependenciesFromTheSameFolder) {
  const std::string folder = LibAV();
  Dl_info info{};
  const fs::path systemFolder = SystemLibraryFolder();
  ASSERT_FALSE(systemFolder.empty());
  for (const char* name : kTranscoderFiles) fs::copy_file(systemFolder / name, folder + "/" + name);

  TFFmpegLoader& loader = FFLoader();
  loader.SetLibraryFolder(folder);
  ASSERT_TRUE(loader.Load(kTranscoderLibraries)) << loader.LastError();
  // dladdr reports which file each bound function came from; its folder must be the scratch one,
  // even though the probe may have left the system's avutil in the process.
  const std::pair<void*, const char*> bound[] = {{reinterpret_cast<void*>(lav::avcodec_version), "libavcodec"},
                                                 {reinterpret_cast<void*>(lav::avfilter_version), "libavfilter"},
                                                 {reinterpret_cast<void*>(lav::avformat_version), "libavformat"},
                                                 {reinterpret_cast<void*>(lav::swscale_version), "libswscale"}};
  for (auto [symbol, stem] : bound) {
    ASSERT_NE(dladdr(symbol, &info), 0);
    EXPECT_EQ(fs::path(info.dli_fname).parent_path(), fs::path(folder)) << stem;
  }
  // The dependency must also come from the folder, although the set never loads it by name.
  EXPECT_TRUE(ObjectLoadedFrom(folder, "libswresample.so.4"));
  EXPECT_NE(lav::avcodec_find_encoder_by_name("mpeg4"), nullptr);
}

// A folder with some of the libraries must not have the others filled in from the system, which would put
// two builds in one process; a folder with none of them leaves the system's in use.
TEST_F(LoaderTest, AFolderLackingOneLibraryFailsTheLoadNamingItsFullPath) {
  // The folder is still empty here, so this load and unload use the system's libraries; the later
  // loads then start with nothing bound.
  const std::string folder = LibAV();
  TFFmpegLoader& loader = FFLoader();
  loader.SetLibraryFolder(folder);
  ASSERT_TRUE(loader.Load(kTranscoderLibraries)) << loader.LastError();
  loader.Unload(kTranscoderLibraries);

  const fs::path systemFolder = SystemLibraryFolder();
  ASSERT_FALSE(systemFolder.empty());
  for (const char* name : kTranscoderFiles) fs::copy_file(systemFolder / name, folder + "/" + name);
  // What the folder lacks: a library of the set itself, a dependency the set never names, the first of all.
  for (const char* missing : {"libavfilter.so.8", "libswresample.so.4", "libavutil.so.57", "libswscale.so.6"}) {
    SCOPED_TRACE(missing);
    const std::string path = folder + "/" + missing;
    // Renaming hides one file per round, and the rename back at the end restores it, so each round
    // lacks exactly one library.
    fs::rename(path, path + ".away");
    EXPECT_FALSE(loader.Load(kTranscoderLibraries));
    EXPECT_EQ(loader.LastError(), "Load library " + path + " error: No such file or directory");
    // The failure rolls the whole set back: no handle and no entry point survives.
    for (TLibraryKey key : {TLibraryKey::avcodec, TLibraryKey::avfilter, TLibraryKey::avformat,
                            TLibraryKey::avutil, TLibraryKey::swscale}) {
      EXPECT_FALSE(loader.IsLoaded(key)) << static_cast<int>(key);
      EXPECT_EQ(loader.Status(key).Handle, nullptr) << static_cast<int>(key);
    }
    EXPECT_EQ(lav::avcodec_open2, nullptr);
    fs::rename(path + ".away", path);
  }
  // With every file back in place, the same loader loads the set from the folder.
  ASSERT_TRUE(loader.Load(kTranscoderLibraries)) << loader.LastError();
  Dl_info info{};
  ASSERT_NE(dladdr(reinterpret_cast<void*>(lav::avfilter_version), &info), 0);
  EXPECT_EQ(fs::path(info.dli_fname).parent_path(), fs::path(folder));
}

TEST_F(LoaderTest, FloatingPointExceptionsStayMaskedWhileALoaderExists) {
  // Traps for division by zero and invalid operations are turned on first, so the test can see the
  // loader mask them and then restore them.
  feenableexcept(FE_DIVBYZERO | FE_INVALID);
  {
    // A separate TFFmpegLoader, not FFLoader(): the mask must last only as long as this object
    // does.
    TFFmpegLoader loader;
    EXPECT_EQ(fegetexcept(), 0);
  }
  EXPECT_EQ(fegetexcept(), FE_DIVBYZERO | FE_INVALID);
  // Turns the traps off again so that nothing later in the process traps.
  fedisableexcept(FE_ALL_EXCEPT);
}

TEST_F(LoaderTest, AnEmptySetIsAProgrammingError) {
  TFFmpegLoader& loader = FFLoader();
  const std::string prefix = "Assertion failure (FFmpegLoader.cpp, line ";
  // Each operation runs in its own try, so a throw from one does not skip the others; ADD_FAILURE
  // is reached only when no assertion fired.
  for (int op = 0; op < 3; ++op) {
    try {
      if (op == 0) loader.Load(0);
      if (op == 1) loader.Unload(0);
      if (op == 2) loader.AreLoaded(0);
      ADD_FAILURE() << "no assertion for operation " << op;
    } catch (const EAssertionFailed& error) {
      EXPECT_EQ(std::string(error.what()).substr(0, prefix.size()), prefix);
    }
  }
}

// A worker that holds the codec lock while it waits for the main thread must not deadlock the main thread
// asking for the same lock.
TEST_F(LoaderTest, TheMainThreadServesHandOffsWhileWaitingForTheCodecLock) {
  std::atomic<bool> holding{false};
  bool served = false;
  // The worker holds CodecMutex itself, then blocks in Synchronize until the main thread runs the
  // lambda, and releases the mutex only after that.
  std::thread worker([&] {
    std::lock_guard lock(CodecMutex());
    holding = true;
    Synchronize([&] { served = true; });
  });
  while (!holding) std::this_thread::yield();
  { TCodecLock lock; }
  worker.join();
  EXPECT_TRUE(served);
}

}  // namespace
