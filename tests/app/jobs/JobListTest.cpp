/*
 * Tests the main window's job list through its buttons, drag and drop, mouse events, popup menu
 * and painting, together with the helpers that plan destination names and dialog filters. Each
 * test builds a main window over settings whose output folder is out/ in the test folder, and
 * copies generated clips under src/. The fixture's desktop stands in for the user: FileChoices
 * answers the file dialog, while Messages and OpenedFolders record what would have been shown or
 * opened. Add queues one selection, clicks Add and returns how many rows the click produced.
 */
#include "jobs/JobList.h"

#include "FFTranscoder/FFTranscoder.h"
#include "Platform/IniFile.h"
#include "jobs/DestinationName.h"
#include "jobs/FileInfoWindow.h"
#include "jobs/JobListDelegate.h"
#include "shell/MainWindow.h"
#include "skin/Themes.h"
#include "support/AppFixture.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QDropEvent>
#include <QHeaderView>
#include <QImage>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QProgressDialog>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <QUrl>

#include <filesystem>

namespace fs = std::filesystem;

namespace {

class JobListTest : public AppTest {
protected:
  // src/ is made here so Clip can copy into it. The output folder setting is written before any
  // test builds its window.
  void SetUp() override {
    AppTest::SetUp();
    fs::create_directories(dir.File("src"));
    outDir = QString::fromStdString(dir.File("out"));
    WriteSetting("OutPutDir", outDir);
  }

  // The window is shown because later tests grab its pixels, click at item rectangles and drop
  // onto its viewport.
  std::unique_ptr<TfrmMain> MakeWindow() {
    auto window = MakeMainWindow();
    window->show();
    return window;
  }
  // A copy of a generated clip under src/ with the given name.
  QString Clip(const std::string& name, const std::string& from = "clip.avi") {
    // Parent folders are created so names with subfolders such as a/x.avi or drop/deeper/c.mp3
    // work. Overwriting lets a test reuse a name.
    const std::string path = dir.File("src/" + name);
    fs::create_directories(fs::path(path).parent_path());
    fs::copy_file(MediaPath(from), path, fs::copy_options::overwrite_existing);
    return QString::fromStdString(path);
  }
  // Returns the texts of one column for all top-level rows, top to bottom.
  QStringList Column(TfrmMain& window, int column) {
    QStringList texts;
    for (int row = 0; row < window.lvFiles->topLevelItemCount(); ++row)
      texts << window.lvFiles->topLevelItem(row)->text(column);
    return texts;
  }
  // Queues one answer for the desktop's file dialog, then clicks Add. An empty list stands for a
  // cancelled dialog. The result is the change in the row count, so files already listed count as
  // zero.
  int Add(TfrmMain& window, const QStringList& files) {
    desktop.FileChoices.push_back(files);
    const int before = window.JobList->Count();
    window.btnAdd->click();
    return window.JobList->Count() - before;
  }

  // The folder that planned names start in; expected destination paths are built from it.
  QString outDir;
};

TEST_F(JobListTest, AddingOpensEachFileOnceAndPlansItsOutput) {
  auto window = MakeWindow();
  const QString a = Clip("a.avi"), b = Clip("b.avi"), c = Clip("c.avi");
  // The commands are disabled first so the checks below prove that adding enables them.
  for (QWidget* command : std::initializer_list<QWidget*>{window->btnStart, window->btnClear, window->btnRemove})
    command->setEnabled(false);

  // a appears twice in one selection but is added once: 3 of 4.
  EXPECT_EQ(Add(*window, {a, b, a, c}), 3);
  EXPECT_EQ(Add(*window, {b}), 0) << "a file already in the list";
  EXPECT_EQ(Column(*window, TJobList::colSource), (QStringList{a, b, c}));
  EXPECT_EQ(Column(*window, TJobList::colDestination),
            (QStringList{"a_(new)_ipod.mp4", "b_(new)_ipod.mp4", "c_(new)_ipod.mp4"}));
  // Length and trimmed length are shown in whole seconds; with no trim both equal the clip's 3.
  EXPECT_EQ(Column(*window, TJobList::colLength), (QStringList{"3", "3", "3"}));
  EXPECT_EQ(Column(*window, TJobList::colTrimmedLength), (QStringList{"3", "3", "3"}));
  EXPECT_EQ(Column(*window, TJobList::colProgress), (QStringList{"", "", ""}));
  for (int row = 0; row < 3; ++row) EXPECT_EQ(window->lvFiles->topLevelItem(row)->checkState(0), Qt::Checked);
  EXPECT_TRUE(fs::is_directory(dir.File("out"))) << "the output folder is made when a name is planned";

  const TlvFilesRecord* record = window->JobList->Record(2);
  ASSERT_NE(record, nullptr);
  // AddIndex counts from zero over the whole selection, skipped duplicates included: in {a, b, a,
  // c}, c sits at 3.
  EXPECT_EQ(record->AddIndex, 3) << "its position in the dialog's selection";
  EXPECT_EQ(record->SourceFile, c);
  EXPECT_EQ(record->DestFile, outDir + "/c_(new)_ipod.mp4");
  EXPECT_EQ(record->DurationSec, 3);
  EXPECT_EQ(record->ZoomMode, "lbox");
  EXPECT_EQ(record->TrimStart, 0);
  EXPECT_EQ(record->TrimLength, 0);
  // Default watermark and picture settings every new record starts with.
  EXPECT_EQ(record->MarkFont.Font.family(), "MS Sans Serif");
  EXPECT_EQ(record->MarkFont.Font.pointSize(), 8);
  EXPECT_EQ(record->MarkFont.Color, QColor(Qt::black));
  EXPECT_EQ(record->ImageAlpha, 168);
  EXPECT_EQ(record->TransparentStyle, 1);
  EXPECT_EQ(record->Brightness, 255);
  EXPECT_EQ(record->Saturation, 255);
  EXPECT_FALSE(record->ProcessText || record->ProcessImage);
  EXPECT_EQ(window->JobList->Record(3), nullptr);

  EXPECT_EQ(window->JobList->SelectedIndex(), 0);
  EXPECT_EQ(window->lvFiles->currentItem(), window->lvFiles->topLevelItem(0));
  for (QWidget* command : std::initializer_list<QWidget*>{window->btnStart, window->btnClear, window->btnRemove})
    EXPECT_TRUE(command->isEnabled()) << command->objectName().toStdString();
  // Opening files to read their length leaves no transcoding task behind.
  EXPECT_EQ(window->CCAVC->TaskCount(), 0) << "the tasks only opened the files";
  EXPECT_TRUE(desktop.Messages.empty());
}

TEST_F(JobListTest, CaptionsCompareWithCaseAndNamesStayAsTheyAre) {
  auto window = MakeWindow();
  // The two paths differ only in the case of a folder, and both are kept as separate rows.
  const QString lower = Clip("a/x.avi"), upper = Clip("A/x.avi");
  const QString odd = Clip("it's a \"quoted\" 日本語 clip.mp4", "clip.mp4");
  EXPECT_EQ(Add(*window, {lower, upper, odd}), 3);
  EXPECT_EQ(Column(*window, TJobList::colSource), (QStringList{lower, upper, odd}));
  EXPECT_EQ(Column(*window, TJobList::colDestination),
            (QStringList{"x_(new)_ipod.mp4", "x_(new)_ipod.mp4", "it's a \"quoted\" 日本語 clip_(new)_ipod.mp4"}))
      << "one planned name for both until a file of that name exists";
  EXPECT_EQ(window->lvFiles->topLevelItem(2)->text(TJobList::colLength), "3");
}

TEST_F(JobListTest, WhatTheEngineCannotOpenAddsNothingAndSaysNothing) {
  auto window = MakeWindow();
  // A text file, an empty file, a folder with a media extension and a missing path: none can be
  // opened, so all are dropped without a message.
  WriteFileBytes(dir.File("src/text.avi"), "This is a text file, not a video.\n");
  WriteFileBytes(dir.File("src/zero.avi"), "");
  fs::create_directories(dir.File("src/folder.avi"));
  const QString good = Clip("good.avi");
  const QStringList bad = {QString::fromStdString(dir.File("src/text.avi")), QString::fromStdString(dir.File("src/zero.avi")),
                           QString::fromStdString(dir.File("src/folder.avi")),
                           QString::fromStdString(dir.File("src/missing.avi"))};
  EXPECT_EQ(Add(*window, bad), 0);
  EXPECT_EQ(Add(*window, bad + QStringList{good}), 1);
  // good is fifth in the selection, so its AddIndex is 4 even though it is the only row.
  EXPECT_EQ(window->JobList->Record(0)->AddIndex, 4);
  EXPECT_EQ(Add(*window, {}), 0) << "a cancelled dialog";
  EXPECT_TRUE(desktop.Messages.empty());
}

TEST_F(JobListTest, TheProfileGivesTheExtensionAndTheZoomMode) {
  // Format code 205 reads its extension from the format file and its zoom mode from the
  // formatInfo205 section of the settings.
  TIniFile(dir.File(Edition().FormatFileName.toStdString())).WriteString("formatInfo205", "FileExt", "avi");
  WriteSetting("FormatCode", "205");
  WriteSetting("paraZoom", "pan", "formatInfo205");
  auto window = MakeWindow();
  ASSERT_EQ(Add(*window, {Clip("clip.mkv", "clip.mkv")}), 1);
  EXPECT_EQ(window->JobList->Record(0)->DestFile, outDir + "/clip_(new)_ipod.avi");
  EXPECT_EQ(window->JobList->Record(0)->ZoomMode, "pan");
}

TEST_F(JobListTest, TheDialogOffersTheMediaFiltersInOrderWithoutRegardToCase) {
  const auto& filters = TJobList::FileFilters();
  // 36 filters, beginning with the combined entry and ending with all files.
  ASSERT_EQ(filters.size(), 36u);
  EXPECT_EQ(filters.front().first, "All Supported Video Formats");
  EXPECT_EQ(filters[2], (std::pair<QString, QString>{"AVI files (*.avi)", "*.avi"}));
  EXPECT_EQ(filters[20].first, "Maceomeida Flash files (*.swf)");
  EXPECT_EQ(filters.back(), (std::pair<QString, QString>{"All files (*.*)", "*.*"}));
  const QStringList entries = TJobList::DialogFilter().split(";;");
  ASSERT_EQ(entries.size(), 36);
  // DialogFilter writes each letter of an extension as an upper- and lower-case pair, so the
  // dialog matches any case: *.avi becomes *.[aA][vV][iI], while digits stay as they are (3gp
  // becomes 3[gG][pP]). *.* becomes *.
  EXPECT_TRUE(entries[0].startsWith("All Supported Video Formats (*.[aA][vV][iI] *.[aA][vV][mM] ")) << entries[0].toStdString();
  EXPECT_EQ(entries[4], "MPEG files (*.mpg,*.mpeg) (*.[mM][pP][gG] *.[mM][pP][eE][gG])");
  EXPECT_EQ(entries[5], "3GP files (*.3gp,*.3g2) (*.3[gG][pP] *.3[gG]2)");
  EXPECT_EQ(entries[35], "All files (*.*) (*)");
  // Dropped folders keep the files whose names one of the media patterns matches.
  for (const char* name : {"x.AVI", "x.avi", "x.Mkv", "a.b.flac", "x.m2ts", "x.spx"})
    EXPECT_TRUE(TJobList::IsMediaFileName(name)) << name;
  for (const char* name : {"x.txt", "avi", "x.avi.part", ".hidden"}) EXPECT_FALSE(TJobList::IsMediaFileName(name)) << name;
}

TEST_F(JobListTest, DestinationNamesTakeTheFirstFreeNumber) {
  fs::create_directories(dir.File("out"));
  const struct {
    std::vector<std::string> Present;
    const char *Source, *Tail, *Expected;
  } cases[] = {
      {{}, "/videos/x.avi", ".mp4", "x_(new).mp4"},
      {{"x_(new).mp4", "x_(new_1).mp4"}, "/videos/x.avi", ".mp4", "x_(new_2).mp4"},
      {{"x_(new).mp4", "x_(new_2).mp4"}, "/videos/x.avi", ".mp4", "x_(new_1).mp4"},
      {{"x_(new)_ipod.mp4"}, "/videos/x.avi", "_ipod.mp4", "x_(new_1)_ipod.mp4"},
      {{}, "/videos/film.part1.avi", ".mp4", "film.part1_(new).mp4"},
      {{}, "/videos/noextension", ".mp4", "noextension_(new).mp4"},
  };
  for (const auto& c : cases) {
    // Each case starts from an empty output folder that holds only its listed files.
    fs::remove_all(dir.File("out"));
    fs::create_directories(dir.File("out"));
    for (const std::string& name : c.Present) WriteFileBytes(dir.File("out/" + name), "x");
    EXPECT_EQ(BuildDestinationName(c.Source, c.Tail), outDir + "/" + c.Expected) << c.Expected;
  }
  // A link whose target is missing still holds its name.
  fs::create_symlink(dir.File("nowhere"), dir.File("out/y_(new).mp4"));
  EXPECT_EQ(BuildDestinationName("/videos/y.avi", ".mp4"), outDir + "/y_(new_1).mp4");
  EXPECT_TRUE(desktop.Messages.empty());
}

TEST_F(JobListTest, AnOutputFolderThatCannotBeMadeFallsBackToTheDefaultOne) {
  // A plain file named blocker makes blocker/out impossible to create.
  WriteFileBytes(dir.File("blocker"), "a file where a folder should be");
  const QString wanted = QString::fromStdString(dir.File("blocker/out"));
  WriteSetting("OutPutDir", wanted);
  auto window = MakeWindow();
  ASSERT_EQ(Add(*window, {Clip("x.avi")}), 1);
  // The fallback is videoconverter under the fixture's home folder. It is created, stored as
  // OutPutDir, shown in the field and used for the planned name.
  const QString fallback = QString::fromStdString(dir.File("home/videoconverter"));
  ASSERT_EQ(desktop.Messages.size(), 1u);
  EXPECT_EQ(desktop.Messages[0].Text,
            "Cannot create output directory:" + wanted + ".It will create default directory " + fallback + "!");
  EXPECT_EQ(desktop.Messages[0].Caption, "Warning");
  EXPECT_EQ(desktop.Messages[0].Buttons, TMsgButtons::Ok);
  EXPECT_TRUE(fs::is_directory(fallback.toStdString()));
  EXPECT_EQ(window->JobList->Record(0)->DestFile, fallback + "/x_(new)_ipod.mp4");
  EXPECT_EQ(TIniFile(SettingsFile().toStdString()).ReadString("settings", "OutPutDir", ""), fallback.toStdString());
  EXPECT_EQ(window->edDirectory->text(), fallback) << "the field shows the folder in use";
}

TEST_F(JobListTest, RemovingSelectsTheRowAtTheSamePlace) {
  auto window = MakeWindow();
  int emptied = 0;
  QObject::connect(window->JobList, &TJobList::Emptied, [&] { ++emptied; });
  const QString a = Clip("a.avi"), b = Clip("b.avi"), c = Clip("c.avi");
  ASSERT_EQ(Add(*window, {a, b, c}), 3);
  // The middle row is current. After removal the selection stays at index 1, now c. Removing the
  // last row moves the selection to the new last row.
  window->lvFiles->setCurrentItem(window->lvFiles->topLevelItem(1));
  window->btnRemove->click();
  EXPECT_EQ(Column(*window, TJobList::colSource), (QStringList{a, c}));
  EXPECT_EQ(window->JobList->SelectedIndex(), 1) << "the new middle row";
  window->btnRemove->click();
  EXPECT_EQ(window->JobList->SelectedIndex(), 0) << "the removed row was the last: the new last row";
  EXPECT_EQ(emptied, 0);
  window->btnRemove->click();
  EXPECT_EQ(window->JobList->Count(), 0);
  EXPECT_EQ(window->JobList->SelectedIndex(), -1);
  // Emptied fires only when a removal empties the list. Removing with nothing selected, or
  // clearing an empty list, fires nothing.
  EXPECT_EQ(emptied, 1) << "the preview stops with the last row";
  window->btnRemove->click();
  EXPECT_EQ(emptied, 1) << "nothing selected, nothing happens";

  ASSERT_EQ(Add(*window, {a, b}), 2);
  // With no selected row, Remove does nothing; Clear empties the list and fires Emptied.
  window->lvFiles->clearSelection();
  window->btnRemove->click();
  EXPECT_EQ(window->JobList->Count(), 2) << "no selected row";
  window->btnClear->click();
  EXPECT_EQ(window->JobList->Count(), 0);
  EXPECT_EQ(emptied, 2);
  window->btnClear->click();
  EXPECT_EQ(emptied, 2) << "clearing an empty list does nothing";
}

TEST_F(JobListTest, DroppedFilesAndFoldersAreAddedLikeChosenOnes) {
  auto window = MakeWindow();
  const QString one = Clip("one.avi"), two = Clip("two.mp4", "clip.mp4");
  Clip("drop/a.mkv", "clip.mkv");
  Clip("drop/b.AVI");
  Clip("drop/deeper/c.mp3", "audio.mp3");
  WriteFileBytes(dir.File("src/drop/notes.txt"), "not media");
  WriteFileBytes(dir.File("src/drop/fake.avi"), "not media either");

  QMimeData mime;
  // Two files and one folder. The folder is searched with its subfolders and filtered by name:
  // notes.txt is skipped, and fake.avi passes the name check but is dropped because it cannot be
  // opened.
  mime.setUrls({QUrl::fromLocalFile(one), QUrl::fromLocalFile(two), QUrl::fromLocalFile(QString::fromStdString(dir.File("src/drop")))});
  QWidget* viewport = window->lvFiles->viewport();
  const QPoint at = viewport->rect().center();
  QDragEnterEvent enter(at, Qt::CopyAction | Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(viewport, &enter);
  EXPECT_TRUE(enter.isAccepted());
  // Drag enter is accepted with the copy action chosen out of copy and move.
  EXPECT_EQ(enter.dropAction(), Qt::CopyAction);
  QDropEvent drop(QPointF(at), Qt::CopyAction | Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(viewport, &drop);
  EXPECT_TRUE(drop.isAccepted());
  // Queued work from the drop is allowed to finish before the rows are read.
  QApplication::processEvents();
  const QString folder = QString::fromStdString(dir.File("src/drop"));
  EXPECT_EQ(Column(*window, TJobList::colSource),
            (QStringList{one, two, folder + "/a.mkv", folder + "/b.AVI", folder + "/deeper/c.mp3"}));
  EXPECT_TRUE(desktop.Messages.empty());
}

TEST_F(JobListTest, ALongAddShowsItsProgressAndCancelKeepsWhatWasAdded) {
  auto window = MakeWindow();
  QStringList files;
  for (int i = 0; i < 5; ++i) files << Clip("p" + std::to_string(i) + ".avi");
  // A zero delay makes the progress dialog appear at once. FileHandled reports the files done so
  // far, and cancelling after the second file stops the add with two rows.
  window->JobList->ProgressDelayMs = 0;
  bool dialogSeen = false;
  QObject::connect(window->JobList, &TJobList::FileHandled, [&](int done, int) {
    auto* progress = window->findChild<QProgressDialog*>("dlgAddProgress");
    if (!progress) return;
    dialogSeen = progress->isVisible() && progress->windowModality() == Qt::WindowModal;
    if (done == 2) progress->cancel();
  });
  // The dialog must be window-modal, named dlgAddProgress, and gone once the add returns.
  EXPECT_EQ(Add(*window, files), 2);
  EXPECT_TRUE(dialogSeen);
  EXPECT_EQ(window->findChild<QProgressDialog*>("dlgAddProgress"), nullptr) << "the dialog goes with the add";

  // A short add never shows it.
  window->JobList->ProgressDelayMs = 60000;
  dialogSeen = false;
  // The first two files are already listed, so adding all five again adds the other 3. A 60 s
  // delay keeps the dialog hidden.
  EXPECT_EQ(Add(*window, files), 3);
  EXPECT_FALSE(dialogSeen);
}

TEST_F(JobListTest, RowsAreDrawnInTheThemeTintWithAHandDrawnCheckBox) {
  // skinIndex 4 picks the theme whose tint RowTint(4) returns.
  WriteSetting("skinIndex", "4");
  auto window = MakeWindow();
  ASSERT_EQ(Add(*window, {Clip("a.avi"), Clip("b.avi"), Clip("c.avi")}), 3);
  window->lvFiles->topLevelItem(2)->setCheckState(0, Qt::Unchecked);
  // Without focus, the current row 0 is painted in its fixed colour.
  window->lvFiles->clearFocus();
  const QImage image = window->lvFiles->viewport()->grab().toImage();
  auto rect = [&](int row, int column) {
    return window->lvFiles->visualItemRect(window->lvFiles->topLevelItem(row)).intersected(
        QRect(window->lvFiles->header()->sectionViewportPosition(column), 0, window->lvFiles->columnWidth(column), 10000));
  };
  // A point in the Length column clear of its text: the right end of the cell.
  auto background = [&](int row) {
    const QRect cell = rect(row, TJobList::colLength);
    return image.pixelColor(cell.right() - 4, cell.center().y());
  };
  // Row 1, checked and not current, takes the theme tint; row 2, unchecked, stays white.
  EXPECT_EQ(background(0), QColor(0xE5, 0xEC, 0xF8)) << "the focused row while the list has no focus";
  EXPECT_EQ(background(1), TJobListDelegate::RowTint(4));
  EXPECT_EQ(background(1), QColor(0xF7, 0xE1, 0xE1));
  EXPECT_EQ(background(2), QColor(Qt::white));
  // Inside the box's frame only a tick is dark.
  auto tickDark = [&](int row) {
    const QRect inside = TJobListDelegate::CheckBoxRect(rect(row, 0)).adjusted(3, 3, -3, -3);
    for (int y = inside.top(); y <= inside.bottom(); ++y)
      for (int x = inside.left(); x <= inside.right(); ++x)
        if (image.pixelColor(x, y).lightness() < 100) return true;
    return false;
  };
  EXPECT_TRUE(tickDark(1));
  EXPECT_FALSE(tickDark(2));

  // A click on the box toggles it.
  const QPoint box = TJobListDelegate::CheckBoxRect(rect(1, 0)).center();
  // A press and release sent straight to the viewport at the box's centre toggles the check.
  for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
    QMouseEvent click(type, box, window->lvFiles->viewport()->mapToGlobal(box), Qt::LeftButton,
                      type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(window->lvFiles->viewport(), &click);
  }
  EXPECT_EQ(window->lvFiles->topLevelItem(1)->checkState(0), Qt::Unchecked);
}

TEST_F(JobListTest, ADoubleClickOnASelectedRowAsksForThePreview) {
  auto window = MakeWindow();
  int plays = 0;
  QObject::connect(window->JobList, &TJobList::PlayRequested, [&] { ++plays; });
  ASSERT_EQ(Add(*window, {Clip("a.avi"), Clip("b.avi")}), 2);
  auto doubleClick = [&](int row) {
    const QPoint at = window->lvFiles->visualItemRect(window->lvFiles->topLevelItem(row)).center();
    QMouseEvent click(QEvent::MouseButtonDblClick, at, window->lvFiles->viewport()->mapToGlobal(at), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(window->lvFiles->viewport(), &click);
  };
  // After an add the first row is selected, so a double click on it asks for the preview once.
  doubleClick(0);
  EXPECT_EQ(plays, 1);
  const QRect first = window->lvFiles->visualItemRect(window->lvFiles->topLevelItem(0));
  // The box's rectangle is computed from the first column's part of row 0.
  const QPoint box = TJobListDelegate::CheckBoxRect(QRect(first.left(), first.top(), window->lvFiles->columnWidth(0), first.height())).center();
  QMouseEvent onBox(QEvent::MouseButtonDblClick, box, window->lvFiles->viewport()->mapToGlobal(box), Qt::LeftButton,
                    Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(window->lvFiles->viewport(), &onBox);
  EXPECT_EQ(plays, 1) << "a double click on the check box is the box's";
  window->lvFiles->clearSelection();
  doubleClick(1);
  EXPECT_EQ(plays, 1) << "the row was not selected";
}

TEST_F(JobListTest, VideoInfomationDescribesTheSelectedRow) {
  auto window = MakeWindow();
  ASSERT_EQ(Add(*window, {Clip("a.mp4", "clip.mp4"), Clip("b.mp4", "ntsc.mp4")}), 2);
  window->lvFiles->setCurrentItem(window->lvFiles->topLevelItem(1));
  // Emitting aboutToShow lets the menu enable its row actions for the current row; the fourth
  // action opens the file information.
  emit window->pmFiles->aboutToShow();
  QAction* information = window->PopupRowActions[3];
  ASSERT_TRUE(information->isEnabled());
  QString rate;
  // The test relies on trigger running an event loop until the window closes. The zero-delay timer
  // fires inside it, reads the frame rate and closes the window with btn1.
  QTimer::singleShot(0, [&] {
    auto* info = window->findChild<TfrmFileInfo*>();
    if (!info) return;
    rate = info->edtFrameRate->text();
    info->btn1->click();
  });
  information->trigger();
  EXPECT_EQ(rate, "29.97");
}

TEST_F(JobListTest, OpenMakesAMissingOutputFolderOrSaysWhyItCannot) {
  auto window = MakeWindow();
  const QString fresh = QString::fromStdString(dir.File("fresh/out"));
  window->edDirectory->setText(fresh);
  // Open makes the missing folder and then asks the desktop to open it.
  window->btnOpen->click();
  EXPECT_TRUE(fs::is_directory(fresh.toStdString()));
  EXPECT_EQ(desktop.OpenedFolders, QStringList{fresh});

  WriteFileBytes(dir.File("blocker"), "x");
  const QString blocked = QString::fromStdString(dir.File("blocker/out"));
  window->edDirectory->setText(blocked);
  window->btnOpen->click();
  // When the folder cannot be made, nothing is opened and one message gives the path, followed by
  // the reason.
  EXPECT_EQ(desktop.OpenedFolders.size(), 1) << "nothing to open";
  ASSERT_EQ(desktop.Messages.size(), 1u);
  EXPECT_TRUE(desktop.Messages[0].Text.startsWith("Cannot create output directory:" + blocked + "."))
      << desktop.Messages[0].Text.toStdString();
  EXPECT_GT(desktop.Messages[0].Text.size(), ("Cannot create output directory:" + blocked + ".").size()) << "with the reason";
}

}  // namespace
