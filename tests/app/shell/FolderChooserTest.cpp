#include "shell/FolderChooser.h"

#include "support/AppFixture.h"

#include <QDir>
#include <QPushButton>
#include <QTreeView>

#include <functional>
#include <memory>
#include <vector>

namespace {

class FolderChooserTest : public AppTest {
protected:
  void SetUp() override {
    AppTest::SetUp();
    home = QString::fromStdString(dir.File("home"));
    music = home + "/music";
    disc = home + "/disc";
    QDir().mkpath(music);
    QDir().mkpath(disc + "/video");
    desktop.OpticalDiscFolders << disc;
    chooser = std::make_unique<TfmDirectory>();
  }
  void TearDown() override {
    chooser.reset();
    AppTest::TearDown();
  }
  void Show() {
    chooser->PrepareShow();
    chooser->show();
  }
  // Shows the chooser, selects a folder and clicks "Ok".
  void ChooseWithOk(const QString& folder) {
    Show();
    chooser->SelectFolder(folder);
    ASSERT_EQ(chooser->SelectedFolder(), folder);
    chooser->btnOk->click();
  }

  QString home, music, disc;
  std::unique_ptr<TfmDirectory> chooser;
};

TEST_F(FolderChooserTest, ShowStartsAtTheHomeFolder) {
  EXPECT_EQ(chooser->windowTitle(), "Brows");
  for (const char* name : {"stview_selectdir", "btnOk", "btnCancel"})
    EXPECT_NE(chooser->findChild<QWidget*>(name), nullptr) << name;
  chooser->btnOk->setEnabled(false);
  Show();
  EXPECT_EQ(chooser->SelectedFolder(), home);
  EXPECT_TRUE(chooser->btnOk->isEnabled());
  EXPECT_GE(chooser->width(), 322);
  EXPECT_GE(chooser->height(), 351);
  // Each show starts at home again, whatever was selected before.
  chooser->SelectFolder(music);
  Show();
  EXPECT_EQ(chooser->SelectedFolder(), home);
}

TEST_F(FolderChooserTest, OkAcceptsANormalFolder) {
  ChooseWithOk(music);
  EXPECT_EQ(chooser->Result(), music);
  EXPECT_FALSE(chooser->isVisible());
  EXPECT_EQ(chooser->result(), QDialog::Accepted);
  EXPECT_TRUE(desktop.Messages.empty());
}

// A folder on an optical disc, or below one, is refused and the chooser stays open with no result.
TEST_F(FolderChooserTest, OkRefusesOpticalDiscFolders) {
  for (const QString& folder : {disc, disc + "/video"}) {
    SCOPED_TRACE(folder.toStdString());
    desktop.Messages.clear();
    ChooseWithOk(music);  // a result from an earlier use, which the refusal must clear
    ChooseWithOk(folder);
    EXPECT_TRUE(chooser->Result().isEmpty());
    EXPECT_TRUE(chooser->isVisible());
    ASSERT_EQ(desktop.Messages.size(), 1u);
    EXPECT_EQ(desktop.Messages[0].Text, "Output folder cannot be located in CD-ROM.Please select another folder.");
    EXPECT_EQ(desktop.Messages[0].Caption, global->AppTitle());
    EXPECT_EQ(desktop.Messages[0].Icon, TMsgIcon::Information);
    EXPECT_EQ(desktop.Messages[0].Buttons, TMsgButtons::Ok);
    // Still open: another folder can be chosen at once.
    chooser->SelectFolder(music);
    chooser->btnOk->click();
    EXPECT_EQ(chooser->Result(), music);
    EXPECT_FALSE(chooser->isVisible());
  }
}

TEST_F(FolderChooserTest, CancelClearsTheResult) {
  ChooseWithOk(music);
  Show();
  chooser->btnCancel->click();
  EXPECT_TRUE(chooser->Result().isEmpty());
  EXPECT_FALSE(chooser->isVisible());
  EXPECT_EQ(chooser->result(), QDialog::Rejected);
}

// Closing by the frame leaves whatever the last "Ok", "Cancel" or refusal left.
TEST_F(FolderChooserTest, ClosingByTheFrameKeepsTheResult) {
  struct Case {
    const char* name;
    std::function<void()> before;
    QString expected;
  };
  const std::vector<Case> cases = {
      {"after Ok", [this] { ChooseWithOk(music); }, music},
      {"after Cancel",
       [this] {
         ChooseWithOk(music);
         Show();
         chooser->btnCancel->click();
       },
       ""},
      {"after a refusal",
       [this] {
         ChooseWithOk(music);
         ChooseWithOk(disc);
       },
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    chooser = std::make_unique<TfmDirectory>();
    c.before();
    Show();
    chooser->SelectFolder(home);
    chooser->close();
    EXPECT_FALSE(chooser->isVisible());
    EXPECT_EQ(chooser->Result(), c.expected);
  }
}

}  // namespace
