// Long runs of the batch in one process: memory that stays put over hundreds of conversions, and stops at
// random moments that always leave a playable file.
#include "FFTranscoder/FFTranscoder.h"
#include "Platform/Paths.h"
#include "jobs/Batch.h"
#include "jobs/JobList.h"
#include "jobs/ProgressWindow.h"
#include "shell/MainWindow.h"
#include "stress/PlayableOutput.h"
#include "support/AppFixture.h"

#include <QDir>
#include <QElapsedTimer>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <random>

// AddressSanitizer holds freed memory back before reusing it; a short quarantine keeps that from reading as
// growth between the tenth and the two hundredth conversion.
extern "C" const char* __asan_default_options() { return "quarantine_size_mb=16"; }

namespace fs = std::filesystem;

namespace {

class BatchStressTest : public AppTest {
protected:
  void SetUp() override {
    AppTest::SetUp();
    fs::copy_file(JoinPath(ExecutableFolder(), Edition().FormatFileName.toStdString()),
                  global->FormatFile().toStdString(), fs::copy_options::overwrite_existing);
    outDir = dir.File("out");
    fs::create_directories(outDir);
    WriteSetting("OutPutDir", QString::fromStdString(outDir));
    window = MakeMainWindow();
    window->show();
  }
  void TearDown() override {
    window.reset();
    AppTest::TearDown();
  }

  // Adds copies of a clip as rows, all checked.
  void AddRows(int count, const std::string& clip) {
    QStringList files;
    for (int i = 0; i < count; ++i) {
      const std::string path = dir.File("src" + std::to_string(i) + ".mp4");
      fs::copy_file(MediaPath(clip), path, fs::copy_options::overwrite_existing);
      files << QString::fromStdString(path);
    }
    ASSERT_EQ(window->JobList->AddPaths(files), count);
  }
  // Runs the checked rows; returns when the batch has ended.
  void RunBatch() {
    window->StartBatch();
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->btnStart->isEnabled(); }, 60'000)) << "the batch never ended";
  }
  std::vector<std::string> Outputs() const {
    std::vector<std::string> files;
    for (const auto& entry : fs::directory_iterator(outDir)) files.push_back(entry.path().string());
    return files;
  }
  QString RowProgress(int row) const { return window->lvFiles->topLevelItem(row)->text(TJobList::colProgress); }

  std::string outDir;
  std::unique_ptr<TfrmMain> window;
};

TEST_F(BatchStressTest, TwoHundredConversionsKeepTheirPeakMemory) {
  constexpr int kRows = 10, kBatches = 20;
  AddRows(kRows, "clip.mp4");
  for (int row = 0; row < kRows; ++row) {
    TlvFilesRecord& job = *window->JobList->Record(row);
    job.TrimLength = 1'000'000;
    // Every other row through the frame hook, with a text drawn on each picture.
    if (row % 2) job.MarkText = "KELVO " + QString::number(row);
  }

  TResidentMemory afterTen;
  for (int batch = 1; batch <= kBatches; ++batch) {
    RunBatch();
    for (int row = 0; row < kRows; ++row) ASSERT_EQ(RowProgress(row), "100%") << "batch " << batch << ", row " << row;
    const auto outputs = Outputs();
    ASSERT_EQ(outputs.size(), size_t{kRows}) << "batch " << batch;
    // Every file of the first and the last batch decodes; those between only have to be there.
    if (batch == 1 || batch == kBatches)
      for (const std::string& output : outputs) ExpectPlayableOutput(output);
    for (const std::string& output : outputs) fs::remove(output);
    if (batch == 1) afterTen = ResidentMemory();
  }
  const TResidentMemory afterAll = ResidentMemory();
  std::cout << "peak resident memory after " << kRows << " conversions: " << afterTen.PeakKb << " kB (current "
            << afterTen.CurrentKb << " kB); after " << kRows * kBatches << ": " << afterAll.PeakKb
            << " kB (current " << afterAll.CurrentKb << " kB)\n";
  RecordProperty("PeakKbAfter10", std::to_string(afterTen.PeakKb));
  RecordProperty("PeakKbAfter200", std::to_string(afterAll.PeakKb));
  EXPECT_LE(afterAll.PeakKb, afterTen.PeakKb * 11 / 10);
}

TEST_F(BatchStressTest, StopAtRandomMomentsLeavesPlayableFiles) {
  AddRows(1, "clip.mp4");
  // One whole conversion first: the stops fall within the time it takes.
  QElapsedTimer whole;
  whole.start();
  RunBatch();
  const int wholeMs = std::max<int>(static_cast<int>(whole.elapsed()), 50);
  ASSERT_EQ(RowProgress(0), "100%");
  for (const std::string& output : Outputs()) fs::remove(output);

  const char* seedText = std::getenv("KELVO_STRESS_SEED");
  const unsigned seed = seedText ? static_cast<unsigned>(std::strtoul(seedText, nullptr, 10)) : std::random_device{}();
  std::cout << "KELVO_STRESS_SEED=" << seed << "\n";
  std::mt19937 random(seed);
  int stopped = 0;
  for (int run = 0; run < 50; ++run) {
    // The whole time counts the set-up before the window shows too: the last quarter would mostly miss.
    const int delayMs = std::uniform_int_distribution<int>(0, wholeMs * 3 / 4)(random);
    bool pressed = false;
    // Pressed as soon as the progress window is up and the delay has passed.
    QTimer presser;
    presser.setInterval(1);
    QElapsedTimer since;
    QObject::connect(&presser, &QTimer::timeout, [&] {
      TfrmProgress* progress = window->Batch->ProgressWindow();
      if (pressed || !progress || !progress->isVisible()) return;
      if (!since.isValid()) since.start();
      if (since.elapsed() < delayMs) return;
      pressed = true;
      progress->btnCancel->click();
    });
    window->lvFiles->topLevelItem(0)->setText(TJobList::colProgress, "");
    presser.start();
    RunBatch();
    presser.stop();
    const QString progress = RowProgress(0);
    SCOPED_TRACE("run " + std::to_string(run) + ", stop after " + std::to_string(delayMs) + " ms, row " +
                 progress.toStdString());
    EXPECT_NE(progress, "Failed");
    if (progress != "100%") ++stopped;
    const auto outputs = Outputs();
    // A stop before the first picture may leave nothing; whatever is left plays, and nothing else is left.
    ASSERT_LE(outputs.size(), 1u);
    for (const std::string& output : outputs) {
      ExpectPlayableOutput(output);
      fs::remove(output);
    }
  }
  std::cout << stopped << " of 50 conversions stopped before their end\n";
  EXPECT_GE(stopped, 15) << "too few stops fell within a conversion to tell anything";
}

}  // namespace
