/*
 * Drives whole batches through the main window: the checked rows of the job list become the
 * transcoder component's tasks, and they run one after another while the progress window shows the
 * engine's reports, pauses, cancels and finishes by opening the output folder or powering off. The
 * BatchTest fixture makes a window that reports often, copies sample clips into src and adds them
 * through the add button, which takes its file dialog's answer from the fake desktop. RunBatch
 * starts the batch and calls a watcher from a 2 ms timer and, optionally, from a wrapped progress
 * handler. Outputs are judged by decoding them again, and some tests feed the window's end and
 * progress handlers directly, without a conversion.
 */
#include "jobs/Batch.h"

#include "FFTranscoder/FFTranscoder.h"
#include "Platform/Bitmap.h"
#include "Platform/Paths.h"
#include "jobs/JobList.h"
#include "jobs/ProgressWindow.h"
#include "jobs/RemainingTime.h"
#include "preview/PictureFit.h"
#include "shell/MainWindow.h"
#include "support/AppFixture.h"
#include "support/MediaFrames.h"

#include <QCheckBox>
#include <QColor>
#include <QFont>
#include <QDir>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>

#include <atomic>
#include <cmath>
#include <filesystem>
#include <optional>

namespace fs = std::filesystem;

namespace {

// Frames of a file's first video stream and where the last one ends, in seconds.
struct TDecoded {
  // Frames counts each frame the decoder returned, and Rate is the stream's average frame rate;
  // both stay 0 when the file does not open.
  int Frames = 0;
  double Rate = 0;
  // FirstStart is -1 until the first frame sets it. LastEnd is where the latest frame ends, so
  // LastEnd - FirstStart is the shown length.
  double FirstStart = -1, LastEnd = 0;
};

// Callers compare the span against an expected length within one frame: at 25 fps, 1 / Rate gives
// a tolerance of 0.04 s.
TDecoded DecodeVideo(const QString& file) {
  TDecoded decoded;
  ClipDecoder decoder(file.toStdString(), AVMEDIA_TYPE_VIDEO);
  if (!decoder.IsOpen()) return decoded;
  decoded.Rate = av_q2d(decoder.Stream()->avg_frame_rate);
  // The time base turns timestamps into seconds: with a base of 1/12800, a timestamp of 25600 is
  // 2.0 s.
  const double unit = av_q2d(decoder.Stream()->time_base);
  TFramePtr frame(lav::av_frame_alloc());
  while (decoder.Next(frame.get())) {
    const double start = double(frame->best_effort_timestamp) * unit;
    if (decoded.FirstStart < 0) decoded.FirstStart = start;
    // Adding the last frame's duration lets a 3 s clip measure 3 s rather than 3 s minus one
    // frame.
    decoded.LastEnd = start + double(frame->pkt_duration) * unit;
    ++decoded.Frames;
  }
  return decoded;
}

// Frame `index` of a file's first video stream, as decoded (empty when the file has fewer frames).
TFramePtr VideoFrame(const QString& file, int index) {
  ClipDecoder decoder(file.toStdString(), AVMEDIA_TYPE_VIDEO);
  // One frame buffer is reused for every decode, so returning at `index` hands back that very
  // frame.
  TFramePtr frame(lav::av_frame_alloc());
  for (int i = 0; decoder.IsOpen() && decoder.Next(frame.get()); ++i)
    if (i == index) return frame;
  // Reached when the file did not open or has too few frames; the callers assert that all their
  // frames are non-null.
  return nullptr;
}

// Studio-range pure red is Y 81, U 90, V 240; this takes anything close, also where chroma is shared with
// the text's edge.
bool IsRed(const AVFrame* frame, int x, int y) {
  // Luma is read at full resolution. The chroma planes are halved in both directions, as in the
  // YUV 4:2:0 format the callers assert, so they are read at (x/2, y/2).
  const int luma = frame->data[0][y * frame->linesize[0] + x];
  const int u = frame->data[1][(y / 2) * frame->linesize[1] + x / 2];
  const int v = frame->data[2][(y / 2) * frame->linesize[2] + x / 2];
  // The ranges are wide around Y 81, U 90, V 240: V over 200, U under 120, luma between 50 and
  // 130.
  return v > 200 && u < 120 && luma > 50 && luma < 130;
}

// The mean luma of the grey pixels below row `top` (the test picture's pure colours stay as they are under a
// brightness change; its greys do not).
double GreyLuma(const AVFrame* frame, int top) {
  double sum = 0;
  int count = 0;
  for (int y = top; y < frame->height; ++y)
    for (int x = 0; x < frame->width; ++x) {
      const int luma = frame->data[0][y * frame->linesize[0] + x];
      const int u = frame->data[1][(y / 2) * frame->linesize[1] + x / 2];
      const int v = frame->data[2][(y / 2) * frame->linesize[2] + x / 2];
      // A pixel counts as grey only with both chroma values within 8 of the neutral 128 and a luma
      // between 30 and 225, so the near-black and near-white ends are left out.
      if (std::abs(u - 128) > 8 || std::abs(v - 128) > 8 || luma < 30 || luma > 225) continue;
      sum += luma;
      ++count;
    }
  EXPECT_GT(count, 500) << "too few grey pixels to compare";
  // Guards against dividing by zero; the expectation above has already failed in that case.
  return count ? sum / count : 0;
}

class BatchTest : public AppTest {
protected:
  // Each test writes its outputs to dir/out through the OutPutDir setting and keeps its sources in
  // dir/src.
  void SetUp() override {
    AppTest::SetUp();
    fs::create_directories(dir.File("src"));
    UseShippedFormatFile();
    outDir = QString::fromStdString(dir.File("out"));
    WriteSetting("OutPutDir", outDir);
  }

  std::unique_ptr<TfrmMain> MakeWindow() {
    auto window = MakeMainWindow();
    window->show();
    // Frequent reports, so that a test sees a conversion between its start and its end.
    window->CCAVC->SetProgressInterval(100);
    return window;
  }
  // Copies a sample, clip.mp4 by default, under the given name, overwriting any earlier copy of
  // that name.
  QString Clip(const std::string& name, const std::string& from = "clip.mp4") {
    const std::string path = dir.File("src/" + name);
    fs::copy_file(MediaPath(from), path, fs::copy_options::overwrite_existing);
    return QString::fromStdString(path);
  }
  // The queued choice answers the add button's file dialog. The count check assumes the list
  // started empty.
  void Add(TfrmMain& window, const QStringList& files) {
    desktop.FileChoices.push_back(files);
    window.btnAdd->click();
    ASSERT_EQ(window.JobList->Count(), files.size());
  }
  static QTreeWidgetItem* Row(TfrmMain& window, int row) { return window.lvFiles->topLevelItem(row); }
  static QString Progress(TfrmMain& window, int row) { return Row(window, row)->text(TJobList::colProgress); }
  // Unchecks every row first, so only the listed rows stay checked; an empty list leaves none
  // checked.
  static void Check(TfrmMain& window, std::initializer_list<int> rows) {
    for (int row = 0; row < window.JobList->Count(); ++row)
      Row(window, row)->setCheckState(TJobList::colSource, Qt::Unchecked);
    for (int row : rows) Row(window, row)->setCheckState(TJobList::colSource, Qt::Checked);
  }
  // Runs a batch to its end; watch is called every few milliseconds while the progress window is up and, with
  // afterReports, also right after the window has shown each of the engine's progress reports (a short task can
  // begin and end between two ticks).
  void RunBatch(TfrmMain& window, const std::function<void(TfrmProgress&)>& watch = {}, bool afterReports = false) {
    // The handler already installed is kept, wrapped and put back after the batch, so the next
    // batch does not call a wrapper that refers to this call's locals.
    const TProgressEvent shown = window.CCAVC->OnProgress;
    if (afterReports)
      window.CCAVC->OnProgress = [&, shown](TCustomFFTranscoder* sender, PProgressInfo info) {
        // The original runs first, so the window has already shown the report when watch looks at
        // it.
        shown(sender, info);
        watch(*window.Batch->ProgressWindow());
      };
    QTimer watcher;
    watcher.setInterval(2);
    QObject::connect(&watcher, &QTimer::timeout, [&] {
      TfrmProgress* progress = window.Batch->ProgressWindow();
      if (watch && progress && progress->isVisible()) watch(*progress);
    });
    watcher.start();
    window.StartBatch();
    watcher.stop();
    window.CCAVC->OnProgress = shown;
    EXPECT_TRUE(QTest::qWaitFor([&] { return window.btnStart->isEnabled(); }, 30'000)) << "the batch never ended";
    EXPECT_EQ(window.CCAVC->TaskCount(), 0);
  }
  // For example, Output("b") is out/b_(new).mp4; a second output from the same source gets the
  // name d_(new_1).mp4 instead.
  QString Output(const QString& base) const { return outDir + "/" + base + "_(new).mp4"; }

  QString outDir;
};

TEST_F(BatchTest, ConvertsTheCheckedRowsOneAfterAnother) {
  auto window = MakeWindow();
  Add(*window, {Clip("a.mp4"), Clip("b.mp4"), Clip("c.mp4"), Clip("d.mp4")});
  // Only rows 1 and 3 of the four are checked. Row 3 is then trimmed to one second starting at 1
  // s, in microseconds.
  Check(*window, {1, 3});
  TlvFilesRecord& trimmed = *window->JobList->Record(3);
  trimmed.TrimStart = 1'000'000;
  trimmed.TrimLength = 1'000'000;

  QStringList labels;
  bool pausedSeen = false;
  // Records each label once, the first time it appears, and whether Resume was ever enabled during
  // the run.
  RunBatch(*window, [&](TfrmProgress& progress) {
    const QString label = progress.lblProgress->text();
    if (!label.isEmpty() && (labels.isEmpty() || labels.back() != label)) labels << label;
    pausedSeen |= progress.btnResume->isEnabled();
  }, true);

  // TaskRows maps task order to job list rows.
  EXPECT_EQ(window->Batch->TaskRows, (std::vector<int>{1, 3}));
  EXPECT_EQ(labels, (QStringList{"[1/2]", "[2/2]"}));
  EXPECT_FALSE(pausedSeen) << "Resume is enabled only while paused";
  EXPECT_EQ(Progress(*window, 1), "100%");
  EXPECT_EQ(Progress(*window, 3), "100%");
  EXPECT_EQ(Progress(*window, 0), "");
  EXPECT_EQ(Progress(*window, 2), "");
  EXPECT_EQ(desktop.OpenedFolders, QStringList{outDir}) << "the output folder opens once, at the end";
  EXPECT_EQ(desktop.PowerOffs, 0);
  EXPECT_TRUE(desktop.Messages.empty()) << desktop.Messages[0].Text.toStdString();
  EXPECT_FALSE(QFileInfo::exists(Output("a")));
  EXPECT_FALSE(QFileInfo::exists(Output("c")));

  const TDecoded whole = DecodeVideo(Output("b"));
  EXPECT_NEAR(whole.LastEnd - whole.FirstStart, 3.0, 1.0 / whole.Rate);
  const TDecoded part = DecodeVideo(Output("d"));
  ASSERT_GT(part.Rate, 0);
  // A one-second cut holds about one second's worth of frames: at 25 fps, 25 ± 1.
  EXPECT_NEAR(part.LastEnd - part.FirstStart, 1.0, 1.0 / part.Rate + 1e-6);
  EXPECT_NEAR(part.Frames, part.Rate, 1.0);
  for (QWidget* command : std::initializer_list<QWidget*>{window->btnAdd, window->btnRemove, window->btnClear})
    EXPECT_TRUE(command->isEnabled());
  for (QWidget* hidden : std::initializer_list<QWidget*>{window->btnStop, window->btnPause, window->btnResume})
    EXPECT_FALSE(hidden->isEnabled());

  // The same window serves the next batch: "open the folder" is offered again, the shut-down box is kept.
  TfrmProgress* progress = window->Batch->ProgressWindow();
  progress->ckOpen->setChecked(false);
  progress->ckShutDown->setChecked(true);
  Check(*window, {3});
  std::optional<bool> openShown, shutDownShown;
  RunBatch(*window, [&](TfrmProgress& shown) {
    // Only the first call records, so the check boxes are read as the batch first shows them.
    if (openShown) return;
    openShown = shown.ckOpen->isChecked();
    shutDownShown = shown.ckShutDown->isChecked();
  }, true);
  EXPECT_EQ(window->Batch->ProgressWindow(), progress);
  EXPECT_EQ(openShown, true);
  EXPECT_EQ(shutDownShown, true);
  // One folder was opened by each batch, and the kept shut-down box powers off once.
  EXPECT_EQ(desktop.OpenedFolders.size(), 2);
  EXPECT_EQ(desktop.PowerOffs, 1);
  EXPECT_TRUE(QFileInfo::exists(outDir + "/d_(new_1).mp4")) << "a second output never replaces the first";
}

TEST_F(BatchTest, AFileGoneSinceItWasAddedIsSkippedAndTheRestRuns) {
  auto window = MakeWindow();
  const QString gone = Clip("gone.mp4"), kept = Clip("kept.mp4");
  Add(*window, {gone, kept});
  // The file is removed after the add and before the start, so the batch has to find out for
  // itself that it is gone.
  ASSERT_TRUE(QFile::remove(gone));

  RunBatch(*window);

  ASSERT_EQ(desktop.Messages.size(), 1u);
  EXPECT_TRUE(desktop.Messages[0].Text.contains(gone)) << desktop.Messages[0].Text.toStdString();
  EXPECT_EQ(desktop.Messages[0].Caption, "Warning");
  // Only the kept file's row became a task.
  EXPECT_EQ(window->Batch->TaskRows, std::vector<int>{1});
  EXPECT_EQ(Progress(*window, 0), "");
  EXPECT_EQ(Progress(*window, 1), "100%");
  EXPECT_GT(DecodeVideo(Output("kept")).Frames, 0);
  EXPECT_FALSE(QFileInfo::exists(Output("gone")));
  EXPECT_EQ(desktop.OpenedFolders.size(), 1) << "the batch's last task finished";
}

TEST_F(BatchTest, NothingCheckedStartsNothing) {
  auto window = MakeWindow();
  Add(*window, {Clip("a.mp4")});
  Check(*window, {});
  window->StartBatch();
  ASSERT_EQ(desktop.Messages.size(), 1u);
  EXPECT_EQ(desktop.Messages[0].Text, "Please select a file by clicking the check box!");
  EXPECT_EQ(window->Batch->ProgressWindow(), nullptr);
  EXPECT_EQ(window->CCAVC->TaskCount(), 0);
}

TEST_F(BatchTest, CancelStopsTheFileWhereItIsAndLeavesItPlayable) {
  auto window = MakeWindow();
  Add(*window, {Clip("long.mp4", "bframes.mp4")});
  QString percentAtPause;
  bool mirrored = false;
  RunBatch(*window, [&](TfrmProgress& progress) {
    // Does nothing until the first report above 0 %. Then it acts once: pause, record the row's
    // percentage, check that the main window mirrors the pause, and cancel.
    if (!percentAtPause.isEmpty() || progress.progbarFile->value() <= 0) return;
    progress.btnPause->click();
    percentAtPause = Progress(*window, 0);
    mirrored = !window->btnPause->isEnabled() && window->btnResume->isEnabled() && progress.btnResume->isEnabled();
    progress.btnCancel->click();
  });

  ASSERT_FALSE(percentAtPause.isEmpty()) << "no progress was reported before the end";
  EXPECT_TRUE(mirrored) << "pause in the window shows on the main window's hidden buttons";
  // The engine's last report (written while the stop took effect) may come after the pause; the row keeps it.
  const int last = window->Batch->ProgressWindow()->progbarFile->value();
  EXPECT_EQ(Progress(*window, 0), QString::number(last) + "%") << "a stopped file keeps its last percentage";
  // chopped(1) drops the "%": "42%" gives 42.
  EXPECT_GE(last, percentAtPause.chopped(1).toInt());
  EXPECT_LT(last, 100);
  EXPECT_TRUE(desktop.OpenedFolders.isEmpty());
  const TDecoded stopped = DecodeVideo(Output("long"));
  EXPECT_GT(stopped.Frames, 0);
  // The cancelled output has to stop short of the source's end, which is bounded here at 9 s.
  EXPECT_LT(stopped.LastEnd - stopped.FirstStart, 9.0);
  // Every frame the file holds decodes, up to its last.
  ClipDecoder counted(Output("long").toStdString(), AVMEDIA_TYPE_VIDEO);
  ASSERT_TRUE(counted.IsOpen());
  // nb_frames can be 0 when the container records no count; the comparison is then left out.
  const int64_t packets = counted.Stream()->nb_frames;
  if (packets > 0) {
    EXPECT_EQ(stopped.Frames, packets);
  }
}

// The end of a task as the component reports it, without a conversion: a failure the engine cannot be made to
// produce on demand from a file that opened.
TEST_F(BatchTest, AFailedFileSaysSoAndAStoppedOneKeepsItsPercentage) {
  auto window = MakeWindow();
  Add(*window, {Clip("a.mp4"), Clip("b.mp4")});
  // TaskRows is set by hand, so tasks 0 and 1 map to rows 0 and 1 with no batch started.
  window->Batch->TaskRows = {0, 1};
  Row(*window, 0)->setText(TJobList::colProgress, "37%");
  Row(*window, 1)->setText(TJobList::colProgress, "64%");

  // With both flags false the end keeps the row's percentage and ignores the text. With the second
  // flag set, row 1 reads "Failed" and the text becomes its tip.
  window->CCAVCTerminate(window->CCAVC.get(), {0, false, false, "ignored"});
  window->CCAVCTerminate(window->CCAVC.get(), {1, false, true, "Unknown encoder 'libopencore_amrnb'"});
  QTest::qWait(20);  // the ends are carried out on this thread's event loop

  EXPECT_EQ(Progress(*window, 0), "37%");
  EXPECT_EQ(Row(*window, 0)->toolTip(TJobList::colProgress), "");
  EXPECT_EQ(Progress(*window, 1), "Failed");
  EXPECT_EQ(Row(*window, 1)->toolTip(TJobList::colProgress), "Unknown encoder 'libopencore_amrnb'");
  EXPECT_TRUE(desktop.OpenedFolders.isEmpty()) << "a failed last task opens nothing";
  EXPECT_EQ(desktop.PowerOffs, 0);
}

// Reports fed to the handler as the component delivers them: a file whose length nobody knows.
TEST_F(BatchTest, WithoutALengthTheBarOnlyShowsThatWorkGoesOn) {
  auto window = MakeWindow();
  Add(*window, {Clip("a.mp4")});
  window->Batch->TaskRows = {0};
  TProgressInfo report;
  // -1 means the length is unknown. 12'400'000 µs is 12.4 s, shown truncated as "12 s"; 2'345'678
  // bytes show as "2345 kb".
  report.TotalDuration = -1;
  report.CurrentDuration = 12'400'000;
  report.TotalSize = 2'345'678;
  window->CCAVCProgress(window->CCAVC.get(), &report);
  TfrmProgress& progress = *window->Batch->ProgressWindow();
  EXPECT_EQ(progress.progbarFile->maximum(), 0) << "a busy bar";
  EXPECT_EQ(Progress(*window, 0), "12 s");
  EXPECT_EQ(progress.lblTime->text(), "12 Second");
  EXPECT_EQ(progress.lblSize->text(), "2345 kb");
  EXPECT_EQ(progress.lblRemaining->text(), "");

  // With the length known, 12.4 s of 40 s is 31.0 %, shown as "31%"; the test expects truncation
  // rather than rounding.
  report.TotalDuration = 40'000'000;
  window->CCAVCProgress(window->CCAVC.get(), &report);
  EXPECT_EQ(progress.progbarFile->maximum(), 100);
  EXPECT_EQ(progress.progbarFile->value(), 31);
  EXPECT_EQ(Progress(*window, 0), "31%") << "truncated, not rounded";
  EXPECT_EQ(progress.lblLength->text(), "40 Second");
}

TEST_F(BatchTest, PrioritySettingPicksTheConversionThreadsPriority) {
  auto window = MakeWindow();
  const struct {
    const char* Setting;
    TThreadPriority Expected;
  } cases[] = {{"0", tpIdle}, {"2", tpLower}, {"3", tpLowest}, {"1", tpNormal}, {"7", tpNormal}};
  window->CCAVC->ThreadPriority = tpLower;
  for (const auto& c : cases) {
    WriteSetting("priority", c.Setting);
    // The window has no rows, so StartBatch sets the priority and then only warns.
    window->StartBatch();  // no rows: only the warning follows
    EXPECT_EQ(window->CCAVC->ThreadPriority, c.Expected) << "priority=" << c.Setting;
  }
  window->CCAVC->ThreadPriority = tpLowest;
  WriteSetting("priority", "9");
  window->StartBatch();
  EXPECT_EQ(window->CCAVC->ThreadPriority, tpLowest) << "an unknown value leaves it as it was";
}

// kLiveSize is 389 x 210, as the exact-fit case shows. For 640 x 480, height limits the scale,
// giving a width of 280; the margin (389 - 280) / 2 = 54.5 rounds to 54, and the picture takes the
// 281 columns between the two margins.
TEST(ProgressWindowFit, PictureKeepsItsProportionsCentred) {
  struct TCase {
    QSize Picture;
    QRect Expected;
  } cases[] = {
      {{640, 480}, {54, 0, 281, 210}},   // margin 54.5 rounds to even
      {{389, 210}, {0, 0, 389, 210}},    // exact fit
      {{1280, 360}, {0, 50, 389, 110}},  // wider: full width
      {{100, 100}, {90, 0, 209, 210}},   // margin 89.5 rounds to even
      {{10, 1000}, {193, 0, 3, 210}},    // tall and thin
  };
  // For 1280 x 360, width limits instead: the height is 109.4, the top margin 50.3 rounds to 50,
  // and 210 - 2 × 50 leaves 110.
  for (const TCase& c : cases)
    EXPECT_EQ(FitPicture(TfrmProgress::kLiveSize, c.Picture), c.Expected)
        << c.Picture.width() << "x" << c.Picture.height();
}

TEST_F(BatchTest, LivePictureDrawsTheLatestFrameOnTheBackground) {
  auto window = MakeWindow();
  // A black 640 x 480 picture fits at columns 54 to 334, so columns 53 and 336 show the background
  // and columns 55 and 334 show black.
  window->PreviewBitmap = std::make_unique<TBitmap>(640, 480);
  std::fill(window->PreviewBitmap->Bits(), window->PreviewBitmap->Bits() + window->PreviewBitmap->ByteSize(), 0);
  TfrmProgress progress(window->PreviewBitmap);
  progress.DrawLivePicture();
  const QImage& live = progress.LivePicture();
  EXPECT_EQ(live.size(), TfrmProgress::kLiveSize);
  EXPECT_EQ(live.pixelColor(53, 100), TfrmProgress::kLiveBackground);
  EXPECT_EQ(live.pixelColor(55, 100), QColor(Qt::black));
  EXPECT_EQ(live.pixelColor(334, 100), QColor(Qt::black));
  EXPECT_EQ(live.pixelColor(336, 100), TfrmProgress::kLiveBackground);

  // Snapshots go to the SnapOutPutDir folder: the full picture as a BMP and the live-sized one as
  // a JPEG.
  WriteSetting("SnapOutPutDir", QString::fromStdString(dir.File("snaps")));
  ASSERT_TRUE(progress.SaveSnapshotFiles());
  EXPECT_EQ(QImage(QString::fromStdString(dir.File("snaps/Snapshot_full.bmp"))).size(), QSize(640, 480));
  EXPECT_EQ(QImage(QString::fromStdString(dir.File("snaps/Snapshot_small.jpg"))).size(), TfrmProgress::kLiveSize);
  EXPECT_TRUE(desktop.OpenedFolders.isEmpty()) << "a snapshot of the batch does not open its folder";

  // With no preview picture, saving fails and writes nothing.
  window->PreviewBitmap.reset();
  EXPECT_FALSE(progress.SaveSnapshotFiles()) << "no picture yet: nothing to save";
}

TEST_F(BatchTest, NewsLineOpensOnlyWebLinks) {
  const std::unique_ptr<TBitmap> noPicture;
  TfrmProgress progress(noPicture);
  // An ftp link is shown, but clicking it opens nothing.
  progress.SetFeedEntries({{"Offline note", "ftp://example.org/x"}}, "3.4");
  progress.show();
  EXPECT_EQ(progress.mem1->toPlainText(), "Offline note");
  QTest::mouseClick(progress.mem1->viewport(), Qt::LeftButton);
  EXPECT_TRUE(desktop.OpenedUrls.isEmpty());

  progress.SetFeedEntries({{"New version", "http://example.org/get"}}, "3.4");
  // Shortens the news timer so the second entry replaces the first without waiting.
  progress.tmr1->setInterval(1);  // the next news line comes at once
  ASSERT_TRUE(QTest::qWaitFor([&] { return progress.mem1->toPlainText() == "New version"; }));
  QTest::mouseClick(progress.mem1->viewport(), Qt::LeftButton);
  ASSERT_EQ(desktop.OpenedUrls.size(), 1);
  // The opened address is the entry's link followed by "?", the application title, a space and the
  // version.
  EXPECT_EQ(desktop.OpenedUrls[0], "http://example.org/get?" + GlobalObject()->AppTitle() + " 3.4");
  progress.close();
}

TEST(BatchCaption, LongPathsKeepTheirStartAndExtension) {
  // A 50-character path is kept whole. A 51-character one becomes its first 44 characters, "..."
  // and the extension, 50 characters in all. A path without an extension keeps its first 44
  // characters followed by "..".
  const QString fifty = "/" + QString(45, 'a') + ".avi";
  ASSERT_EQ(fifty.size(), 50);
  EXPECT_EQ(TBatch::ShortCaption(fifty), fifty);
  const QString longer = "/" + QString(46, 'b') + ".avi";
  EXPECT_EQ(TBatch::ShortCaption(longer), longer.left(44) + "...avi");
  EXPECT_EQ(TBatch::ShortCaption("/" + QString(60, 'c')), "/" + QString(43, 'c') + "..");
}

TEST(RemainingTime, EstimatesFromThePaceSoFar) {
  // Times are in microseconds. Start takes each file's length and a start time; Progress takes the
  // task index, the position, the file's length and the elapsed time.
  constexpr int64_t s = 1'000'000;
  TRemainingTime estimate;
  estimate.Start({10 * s, 30 * s}, 0);
  estimate.Progress(0, 1 * s, 10 * s, 1 * s);
  EXPECT_FALSE(estimate.FileRemaining()) << "nothing in the first seconds";
  EXPECT_EQ(estimate.Text(), "");

  // 5 s of media in 4 s is 0.8 s per media second: the 5 s left in the file take 4 s, and the 35 s
  // left in the batch take 28 s.
  estimate.Progress(0, 5 * s, 10 * s, 4 * s);  // 5 s of media in 4 s
  EXPECT_EQ(estimate.FileRemaining(), 4 * s);
  EXPECT_EQ(estimate.BatchRemaining(), 28 * s);  // 35 s of media left at the same pace
  EXPECT_EQ(estimate.Text(), "0:00:04 this file, 0:00:28 in all");

  // The next file's own pace counts for it, from the last report of the one before; the batch keeps its pace
  // since the start.
  estimate.Progress(0, 10 * s, 10 * s, 8 * s);
  estimate.Progress(1, 0, 30 * s, 9 * s);
  EXPECT_FALSE(estimate.FileRemaining());
  // The second file's pace counts from 8 s: 15 s of media in 5 s leaves 15 s at one third, so 5 s.
  // The batch has done 25 s of 40 in 13 s, so its 15 s left take 7.8 s.
  estimate.Progress(1, 15 * s, 30 * s, 13 * s);
  EXPECT_EQ(estimate.FileRemaining(), 5 * s);
  EXPECT_EQ(estimate.BatchRemaining(), 7'800'000);  // 25 s of 40 in 13 s
}

TEST(RemainingTime, UnknownLengthsGiveNoEstimate) {
  constexpr int64_t s = 1'000'000;
  TRemainingTime estimate;
  estimate.Start({0, 30 * s}, 0);
  // The first file's length is 0 at the start and -1 in the report, so neither estimate can be
  // made.
  estimate.Progress(0, 5 * s, -1, 5 * s);
  EXPECT_FALSE(estimate.FileRemaining());
  EXPECT_FALSE(estimate.BatchRemaining());

  // The engine's length of the current file replaces the unknown one; the batch then becomes known.
  estimate.Progress(0, 5 * s, 10 * s, 5 * s);
  EXPECT_EQ(estimate.FileRemaining(), 5 * s);
  EXPECT_EQ(estimate.BatchRemaining(), 35 * s);

  TRemainingTime unknownLater;
  // The second file's length is 0, so the batch stays unknown and the text names only this file.
  unknownLater.Start({10 * s, 0}, 0);
  unknownLater.Progress(0, 5 * s, 10 * s, 5 * s);
  EXPECT_EQ(unknownLater.FileRemaining(), 5 * s);
  EXPECT_FALSE(unknownLater.BatchRemaining());
  EXPECT_EQ(unknownLater.Text(), "0:00:05 this file");
  // 3725 s plus 1 µs is 1:02:05 and a started second, so the clock shows 1:02:06.
  EXPECT_EQ(TRemainingTime::Clock(3'725 * s + 1), "1:02:06") << "a started second counts";
}

}  // namespace

TEST_F(BatchTest, ARowsEffectsAndTextAreBurntIntoItsFramesAndARowWithoutEditsSkipsTheHook) {
  auto window = MakeWindow();
  const QString source = Clip("edited.mp4");
  Add(*window, {Clip("plain.mp4"), source});
  TlvFilesRecord& job = *window->JobList->Record(1);
  job.MarkText = "KELVO";
  job.MarkFont.Font = QFont("DejaVu Sans", 1, QFont::Bold);
  job.MarkFont.Font.setPixelSize(40);
  job.MarkFont.Color = Qt::red;
  // 32 and 24 are 10 % of the 320 x 240 picture.
  job.TextLeft = 32;  // 10 % of 320 x 240
  job.TextTop = 24;
  job.Brightness = 320;

  // The counters are indexed by task index: 0 is the plain row and 1 the edited one.
  std::atomic<int> hooked[2] = {0, 0};
  int previews[2] = {0, 0};
  const TCustomHookEvent hook = window->CCAVC->OnCustomHook;
  const TPreviewBitmapEvent preview = window->CCAVC->OnPreviewBitmap;
  window->CCAVC->OnCustomHook = [&](TCustomFFTranscoder* sender, PHookInfo info) {
    ++hooked[info->TaskIndex];
    hook(sender, info);
  };
  window->CCAVC->OnPreviewBitmap = [&](TCustomFFTranscoder* sender, const TPreviewInfo& info) {
    ++previews[info.TaskIndex];
    preview(sender, info);
  };
  RunBatch(*window);
  window->CCAVC->OnCustomHook = hook;
  window->CCAVC->OnPreviewBitmap = preview;
  EXPECT_EQ(Progress(*window, 0), "100%");
  EXPECT_EQ(Progress(*window, 1), "100%");
  EXPECT_EQ(hooked[0], 0) << "a row without edits is converted without the hook";
  // The edited row has to pass at least 70 frames through the hook.
  EXPECT_GE(hooked[1], 70) << "every frame of an edited row passes through it";
  EXPECT_GT(previews[0], 0) << "the live picture does not need the hook";
  EXPECT_GT(previews[1], 0);

  const TFramePtr before = VideoFrame(source, 40), plain = VideoFrame(Output("plain"), 40),
                  edited = VideoFrame(Output("edited"), 40);
  ASSERT_TRUE(before && plain && edited);
  ASSERT_EQ(edited->format, AV_PIX_FMT_YUV420P);
  ASSERT_EQ(plain->format, AV_PIX_FMT_YUV420P);
  ASSERT_EQ(before->format, AV_PIX_FMT_YUV420P);
  // The text: red pixels where the plain conversion has none, starting near 10 %/10 % of the picture.
  const int width = edited->width, height = edited->height;
  int count = 0, left = width, top = height, right = 0;
  // Only the upper half is searched for the text; the lower half is kept for the brightness check.
  for (int y = 0; y < height / 2; ++y)
    for (int x = 0; x < width; ++x)
      if (IsRed(edited.get(), x, y) && !IsRed(plain.get(), x, y)) {
        ++count;
        left = std::min(left, x);
        top = std::min(top, y);
        right = std::max(right, x);
      }
  EXPECT_GT(count, 300);
  // For a width of 320, the text's left edge has to be 32 ± 10.
  EXPECT_NEAR(left, width / 10, width / 40 + 2);
  EXPECT_GE(top, height / 10);
  // For a height of 240, the text's top has to lie between rows 24 and 44.
  EXPECT_LE(top, height / 10 + height / 12);
  EXPECT_GT(right - left, width / 4) << "the whole word, not a stray pixel";
  // The effects: the lower half, away from the text, is brighter than in the source and the plain output.
  ASSERT_EQ(before->width, width);
  const double greyBefore = GreyLuma(before.get(), height / 2), greyPlain = GreyLuma(plain.get(), height / 2),
               greyEdited = GreyLuma(edited.get(), height / 2);
  // The edited greys have to be at least 15 % brighter than both the source's and the plain
  // output's.
  EXPECT_GT(greyEdited, greyBefore * 1.15);
  EXPECT_GT(greyEdited, greyPlain * 1.15);
}
