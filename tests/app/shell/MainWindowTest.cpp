#include "shell/MainWindow.h"

#include "FFmpegLoader/FFmpegLoader.h"
#include "Platform/IniFile.h"
#include "Platform/Paths.h"
#include "skin/Themes.h"
#include "support/AppFixture.h"

#include <QAction>
#include <QCheckBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolButton>
#include <QSlider>
#include <QTreeWidget>

#include <filesystem>

namespace {

class MainWindowTest : public AppTest {
protected:
  std::unique_ptr<TfrmMain> MakeWindow() { return MakeMainWindow(); }
  // Opens the settings file again on each call, so it sees whatever the window has just written.
  int ReadSettingInt(const char* key, int fallback) {
    return TIniFile(SettingsFile().toStdString()).ReadInteger("settings", key, fallback);
  }
  // Rows are named file0.avi, file1.avi, and so on, each with a three-second length and a checked
  // box.
  void AddRows(TfrmMain& window, int count) {
    for (int i = 0; i < count; ++i) {
      auto* row = new QTreeWidgetItem(window.lvFiles, QStringList{QString("file%1.avi").arg(i), "00:00:03"});
      row->setCheckState(0, Qt::Checked);
    }
  }
};

TEST_F(MainWindowTest, AFirstRunWithoutSettingsUsesTheDefaultsAndStoresTheOutputFolder) {
  auto window = MakeWindow();
  window->show();
  EXPECT_EQ(CurrentTheme(), 0);
  // With no stored settings the output folder is videoconverter in the home folder, and it is
  // written back straight away.
  const std::string expectedFolder = dir.File("home") + "/videoconverter";
  EXPECT_EQ(window->edDirectory->text().toStdString(), expectedFolder);
  EXPECT_EQ(TIniFile(SettingsFile().toStdString()).ReadString("settings", "OutPutDir", ""), expectedFolder);
  EXPECT_EQ(window->FormatCode, 1);
  // The caption stored by default names no profile; the field shows the one in effect.
  EXPECT_EQ(window->FormatName, "iPod Video H.264 (*.mp4)");
  EXPECT_EQ(window->edt1->text(), window->FormatName);
  EXPECT_EQ(window->trcVolume->value(), 0);
  EXPECT_EQ(window->trcVolume->maximum(), 128);
  EXPECT_FALSE(window->ckMute->isChecked());
  EXPECT_EQ(window->windowTitle(), "Kelvo Video Converter 3.300 ");
  EXPECT_GE(window->width(), 786);
  EXPECT_GE(window->height(), 522);
  // Preview controls start with only play enabled.
  EXPECT_TRUE(window->imgbtnPlay->isEnabled());
  EXPECT_FALSE(window->imgbtnPAuse->isEnabled());
  EXPECT_FALSE(window->trcPreview->isEnabled());
}

// Volume must lie in 0..128: 200 and -1 both give 64, while 128 and 40 are kept. Only "1" means
// muted, and themes outside 0..6, such as 7 or -2, fall back to 0.
TEST_F(MainWindowTest, StoredVolumeMuteAndThemeAreReadWithTheirLimits) {
  const struct {
    const char *Volume, *Mute, *Skin;
    int Slider;
    bool Muted;
    int Theme;
  } cases[] = {{"200", "1", "7", 64, true, 0},
               {"128", "0", "3", 128, false, 3},
               {"-1", "5", "-2", 64, false, 0},
               {"40", "x", "6", 40, false, 6}};
  for (const auto& c : cases) {
    WriteSetting("volume", c.Volume);
    WriteSetting("mute", c.Mute);
    WriteSetting("skinIndex", c.Skin);
    // A new window for each case, so each one reads the settings just written.
    auto window = MakeWindow();
    window->show();
    EXPECT_EQ(window->trcVolume->value(), c.Slider) << c.Volume;
    EXPECT_EQ(window->ckMute->isChecked(), c.Muted) << c.Mute;
    EXPECT_EQ(CurrentTheme(), c.Theme) << c.Skin;
  }
}

TEST_F(MainWindowTest, AThemeChangeIsStoredKeepsTheRowsAndRestoresTheColumns) {
  auto window = MakeWindow();
  window->show();
  AddRows(*window, 2);
  // Widening a column makes the later check show that a theme change puts the widths back.
  window->lvFiles->setColumnWidth(1, 300);
  window->SelectTheme(3);
  EXPECT_EQ(CurrentTheme(), 3);
  EXPECT_TRUE(window->isVisible());
  EXPECT_EQ(ReadSettingInt("skinIndex", -1), 3);
  EXPECT_TRUE(window->SkinActions[3]->isChecked());
  EXPECT_FALSE(window->SkinActions[0]->isChecked());
  // The theme change set column 1 narrower than the 300 given before it.
  EXPECT_LT(window->lvFiles->columnWidth(1), 300);
  ASSERT_EQ(window->lvFiles->topLevelItemCount(), 2);
  EXPECT_EQ(window->lvFiles->topLevelItem(1)->text(0), "file1.avi");
  const int widths[] = {140, 65, 90, 120, 60};
  const char* captions[] = {"Source", "Length", "Trimmed Length", "Destination File", "Progress"};
  int total = 0;
  for (int i = 0; i < 5; ++i) {
    // Each column is at least its base width; columns after the first grow by at most 40 to fit
    // the caption.
    EXPECT_GE(window->lvFiles->columnWidth(i), widths[i]);
    // The source column takes what is left of the list's width.
    if (i > 0) {
      EXPECT_LE(window->lvFiles->columnWidth(i), widths[i] + 40) << "only as wide as the caption needs";
    }
    EXPECT_EQ(window->lvFiles->headerItem()->text(i), captions[i]);
    total += window->lvFiles->columnWidth(i);
  }
  // The columns together fill the viewport exactly, since the source column takes what is left.
  EXPECT_EQ(total, window->lvFiles->viewport()->width());
}

TEST_F(MainWindowTest, ChoosingTheCheckedThemeWritesNothing) {
  auto window = MakeWindow();
  window->show();
  const std::string before = SettingsBytes();
  // Theme 0 is already checked, so choosing it again must leave the file byte for byte as it was.
  window->SkinActions[0]->trigger();
  EXPECT_EQ(SettingsBytes(), before);
  EXPECT_TRUE(window->SkinActions[0]->isChecked());
  window->SkinActions[5]->trigger();
  EXPECT_EQ(CurrentTheme(), 5);
  EXPECT_EQ(ReadSettingInt("skinIndex", -1), 5);
}

TEST_F(MainWindowTest, OpeningTheSkinMenuChecksTheStoredTheme) {
  auto window = MakeWindow();
  // Written after the window exists, so only the menu's aboutToShow can have picked it up.
  WriteSetting("skinIndex", "3");
  emit window->mnuSkin->aboutToShow();
  // Exactly one of the seven theme actions is checked, the stored one.
  for (int i = 0; i < 7; ++i) EXPECT_EQ(window->SkinActions[static_cast<size_t>(i)]->isChecked(), i == 3) << i;
  EXPECT_EQ(window->SkinActions[3]->text(), "Purple");
}

TEST_F(MainWindowTest, RowCommandsAreEnabledOnlyWithASelectedRow) {
  auto window = MakeWindow();
  window->show();
  const struct {
    int Rows;
    bool Select;
    bool Enabled;
  } cases[] = {{0, false, false}, {2, false, false}, {2, true, true}};
  for (const auto& c : cases) {
    window->lvFiles->clear();
    AddRows(*window, c.Rows);
    if (c.Select) window->lvFiles->topLevelItem(1)->setSelected(true);
    // Enabling is updated when a menu is about to show, so both signals are sent by hand.
    emit window->mnuEdit->aboutToShow();
    emit window->pmFiles->aboutToShow();
    for (QAction* action : window->EditListActions) EXPECT_EQ(action->isEnabled(), c.Enabled) << action->text().toStdString();
    for (QAction* action : window->PopupRowActions) EXPECT_EQ(action->isEnabled(), c.Enabled) << action->text().toStdString();
    // Add does not need a row and stays enabled in every case.
    EXPECT_TRUE(window->actPopupAdd->isEnabled());
    EXPECT_TRUE(window->actVideoEffect->isVisible());
    EXPECT_TRUE(window->actPopupVideoEffect->isVisible());
  }
}

TEST_F(MainWindowTest, CheckCommandsChangeTheRowsCheckBoxes) {
  auto window = MakeWindow();
  AddRows(*window, 3);
  auto states = [&] {
    std::string text;
    // Builds a three-character picture of the boxes, 'x' for checked and '.' for unchecked.
    for (int i = 0; i < 3; ++i) text += window->lvFiles->topLevelItem(i)->checkState(0) == Qt::Checked ? 'x' : '.';
    return text;
  };
  window->SetAllChecks(false);
  EXPECT_EQ(states(), "...");
  window->lvFiles->topLevelItem(1)->setSelected(true);
  window->SetSelectedChecks(true);
  EXPECT_EQ(states(), ".x.");
  // Reversing flips every row, selected or not, so ".x." becomes "x.x".
  window->ReverseChecks();
  EXPECT_EQ(states(), "x.x");
  window->SetAllChecks(true);
  EXPECT_EQ(states(), "xxx");
  // Unchecking acts on the selected row 1 only, leaving rows 0 and 2 checked.
  window->SetSelectedChecks(false);
  EXPECT_EQ(states(), "x.x");
}

TEST_F(MainWindowTest, ExitAsksAndOnlyYesCloses) {
  auto window = MakeWindow();
  window->show();
  // Answers are used in order; this No must keep the window open.
  desktop.Answers = {TMsgResult::No};
  window->btnExit->click();
  EXPECT_TRUE(window->isVisible());
  ASSERT_EQ(desktop.Messages.size(), 1u);
  EXPECT_EQ(desktop.Messages[0].Text, "Do you really want to exit?");
  EXPECT_EQ(desktop.Messages[0].Caption, "Warning");
  EXPECT_EQ(desktop.Messages[0].Icon, TMsgIcon::Question);
  EXPECT_EQ(desktop.Messages[0].Buttons, TMsgButtons::YesNo);

  desktop.Answers = {TMsgResult::Yes};
  window->btnExit->click();
  // After Yes the window closes; the second message count shows it asked again first.
  EXPECT_FALSE(window->isVisible());
  EXPECT_EQ(desktop.Messages.size(), 2u);
}

TEST_F(MainWindowTest, CloseForUpgradeClosesWithoutAskingAndEveryShowClearsIt) {
  auto window = MakeWindow();
  window->show();
  window->CloseForUpgrade = true;
  window->hide();
  window->show();
  // Showing clears the flag, so a hidden window shown again asks before exit once more.
  EXPECT_FALSE(window->CloseForUpgrade);
  window->CloseForUpgrade = true;
  // With the flag set, close succeeds without any prompt and the global edition object is
  // released.
  EXPECT_TRUE(window->close());
  EXPECT_TRUE(desktop.Messages.empty());
  EXPECT_EQ(GlobalObject(), nullptr) << "the edition object goes with the close";
}

TEST_F(MainWindowTest, BrowsStoresANewFolderAndIgnoresTheSameOrACancel) {
  auto window = MakeWindow();
  window->show();
  const QString shown = window->edDirectory->text();
  const std::string before = SettingsBytes();
  // The first Brows returns the folder already shown and the second returns an empty choice, a
  // cancel; neither may write.
  desktop.FolderChoices = {shown, QString()};
  window->btnBrows->click();
  window->btnBrows->click();
  EXPECT_EQ(SettingsBytes(), before);
  EXPECT_EQ(window->edDirectory->text(), shown);

  const QString chosen = QString::fromStdString(dir.File("out"));
  desktop.FolderChoices = {chosen};
  window->btnBrows->click();
  EXPECT_EQ(window->edDirectory->text(), chosen);
  EXPECT_EQ(TIniFile(SettingsFile().toStdString()).ReadString("settings", "OutPutDir", ""), chosen.toStdString());

  window->btnOpen->click();
  ASSERT_EQ(desktop.OpenedFolders.size(), 1);
  EXPECT_EQ(desktop.OpenedFolders[0], chosen);
  EXPECT_FALSE(desktop.OpenedMaximised[0]);
}

TEST_F(MainWindowTest, HelpMenuPagesOpenInTheBrowser) {
  auto window = MakeWindow();
  const auto actions = window->mnuHelp->actions();
  QStringList captions;
  for (QAction* action : actions) captions << action->text();
  // Item 1 is a separator with no caption, so the triggers below skip it.
  EXPECT_EQ(captions, (QStringList{"&Help", "", "&Web Site", "&Support and Contact", "&About"}));
  actions[0]->trigger();
  actions[2]->trigger();
  actions[3]->trigger();
  // Help, Web Site and Support open their pages in this order; About opens none here.
  EXPECT_EQ(desktop.OpenedUrls, (QStringList{GlobalObject()->HelpURL(), GlobalObject()->ProductURL(), Edition().SupportURL}));
}

TEST_F(MainWindowTest, LoadsThePlayersLibrariesAtCreation) {
  auto window = MakeWindow();
  // Creating the window alone loads the player's libraries; on failure the loader's last error is
  // printed.
  EXPECT_TRUE(FFLoader().AreLoaded(kPlayerLibraries)) << FFLoader().LastError();
  EXPECT_TRUE(window->mmoLog->toPlainText().isEmpty());
  EXPECT_FALSE(window->mmoLog->isVisibleTo(window.get()));
}

TEST_F(MainWindowTest, ALoadFailureGoesToTheHiddenLogMemoAndStartUpGoesOn) {
  std::filesystem::create_directories(dir.File("LibAV"));
  const std::string bogus = dir.File("LibAV/libavformat.so.59");
  // A file with a library's name but no library in it, in the folder that is searched for the
  // libraries.
  WriteFileBytes(bogus, "not a library");
  auto window = MakeWindow();
  window->show();
  EXPECT_FALSE(FFLoader().AreLoaded(kPlayerLibraries));
  const QString log = window->mmoLog->toPlainText();
  // A folder that holds some of the libraries must hold them all: the first one missing is named.
  const std::string missing = dir.File("LibAV/libavutil.so.57");
  EXPECT_TRUE(log.startsWith(QString::fromStdString("Load library " + missing + " error: No such file or directory")))
      << log.toStdString();
  // The failure goes only to the hidden log: no message box, and the window still shows.
  EXPECT_TRUE(desktop.Messages.empty());
  EXPECT_TRUE(window->isVisible());
}

}  // namespace
