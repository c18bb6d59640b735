/*
 * Checks the preference dialog against its settings file. Each test writes settings through the
 * fixture, shows the dialog, drives its controls, and then reads back either the widgets or the
 * stored file. Most tests run a table of cases in one test body, removing the settings file before
 * each case so that an earlier case leaves nothing behind. Folder choosing and folder opening go
 * to the fixture's scripted desktop, whose queues the tests fill and whose records they compare.
 */
#include "shell/Preferences.h"

#include "Platform/IniFile.h"
#include "shell/Settings.h"
#include "support/AppFixture.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>

#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace {

class PreferencesTest : public AppTest {
protected:
  void SetUp() override {
    AppTest::SetUp();
    // The dialog is built after the base SetUp, so the application object, the test HOME and the
    // global object already exist when its constructor runs.
    dialog = std::make_unique<TfrmPreference>();
  }
  void TearDown() override {
    // The dialog is destroyed before the base TearDown clears the global object and restores HOME,
    // so it never outlives them.
    dialog.reset();
    AppTest::TearDown();
  }
  // PrepareShow loads the stored settings into the controls; a bare show() would leave them as
  // they were.
  void Show() {
    dialog->PrepareShow();
    dialog->show();
  }
  QString Stored(const QString& key) const {
    // A fresh reader is opened on each call, so it sees whatever the dialog has written so far;
    // "<absent>" tells a missing key apart from an empty value.
    const TIniFile file(SettingsFile().toStdString());
    return QString::fromStdString(file.ReadString("settings", key.toStdString(), "<absent>"));
  }
  // Full, Small, BMP, JPG.
  std::vector<bool> Boxes() const {
    // The order matches the vectors in the case tables, so one comparison checks all four boxes.
    return {dialog->ckFullSize->isChecked(), dialog->ckSmallSize->isChecked(), dialog->ckBmp->isChecked(),
            dialog->ckJpg->isChecked()};
  }
  bool QualityEnabled() const {
    // The spin box and the slider must be enabled together; a mismatch is reported here, and the
    // return value follows the spin box alone.
    EXPECT_EQ(dialog->spedCmp->isEnabled(), dialog->trcCmp->isEnabled());
    return dialog->spedCmp->isEnabled();
  }

  std::unique_ptr<TfrmPreference> dialog;
};

TEST_F(PreferencesTest, ControlsCarryTheirNames) {
  // findChild matches object names, so each control must have its object name set, not only a
  // member variable.
  for (const char* name : {"edtSnapDirectory", "btnOpen", "btnBrows", "ckFullSize", "ckSmallSize", "ckBmp", "ckJpg",
                           "spedCmp", "trcCmp", "rdGrpPriority", "btnOk", "btnCancel", "btnDefault"})
    EXPECT_NE(dialog->findChild<QWidget*>(name), nullptr) << name;
  EXPECT_EQ(dialog->windowTitle(), "Preference");
  EXPECT_TRUE(dialog->edtSnapDirectory->isReadOnly());
  EXPECT_EQ(dialog->spedCmp->toolTip(),
            "Use Compression Quality to set the compression quality of the \nJPEG image when writing out a snapshot "
            "jpeg image. Higher compression \nresults in a poorer picture quality, but a smaller file size. \n\n The "
            "higher the Compression Quality value (up to a maximum of 100), \nthe better the image quality, but the "
            "larger the file size. \nThe lower the Compression Quality value (to a minimum of 1),\n the smaller the "
            "resulting file size, but at the expense of picture quality.");
  Show();
  // The size is checked only after Show, once the layout has been applied.
  EXPECT_GE(dialog->width(), 480);
  EXPECT_GE(dialog->height(), 390);
}

// What a show puts into the controls, from the stored settings.
TEST_F(PreferencesTest, ShowReadsTheStoredSettings) {
  struct Case {
    const char* name;
    std::map<QString, QString> stored;
    QString folder;  // empty: the default folder
    std::vector<bool> boxes;
    bool qualityEnabled;
    int quality;
    // Priority -1 means that no priority button is selected.
    int priority;
  };
  // For example, "no settings file" gives all four boxes checked, quality 30 and priority 1; a
  // stored priority of 4 selects no button (-1); a stored quality of 250 shows as 100.
  const std::vector<Case> cases = {
      {"no settings file", {}, "", {true, true, true, true}, true, 30, 1},
      {"stored values",
       {{"SnapOutPutDir", "/srv/shots"}, {"snapFullSize", "0"}, {"snapSmallSize", "1"}, {"snapBmp", "1"},
        {"snapJpg", "0"}, {"jpgCmp", "75"}, {"priority", "3"}},
       "/srv/shots", {false, true, true, false}, false, 75, 3},
      {"keys in other letter case", {{"snapoutputdir", "/srv/x"}, {"JPGCMP", "30"}, {"Priority", "0"}},
       "/srv/x", {true, true, true, true}, true, 30, 0},
      {"flags other than 1 are unchecked, unknown priority selects none",
       {{"snapFullSize", "2"}, {"snapJpg", "yes"}, {"priority", "4"}},
       "", {false, true, true, true}, true, 30, -1},
      {"quality beyond the range is held to it", {{"jpgCmp", "250"}}, "", {true, true, true, true}, true, 100, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Removing the file makes each case start from its own stored map and nothing else.
    std::remove(SettingsFile().toStdString().c_str());
    for (const auto& [key, value] : c.stored) WriteSetting(key, value);
    dialog->SetPriority(2);  // a previous show's choice must not survive
    Show();
    // An empty expected folder stands for DefaultOutputFolder().
    EXPECT_EQ(dialog->edtSnapDirectory->text(), c.folder.isEmpty() ? DefaultOutputFolder() : c.folder);
    EXPECT_EQ(Boxes(), c.boxes);
    EXPECT_EQ(QualityEnabled(), c.qualityEnabled);
    EXPECT_EQ(dialog->spedCmp->value(), c.quality);
    EXPECT_EQ(dialog->trcCmp->value(), c.quality);
    EXPECT_EQ(dialog->Priority(), c.priority);
  }
  // The default folder lies under the test HOME that the base SetUp points into the temporary
  // folder.
  EXPECT_EQ(DefaultOutputFolder(), QString::fromStdString(dir.File("home/videoconverter")));
}

// At least one size and one format stay checked; "JPG" switches the quality controls.
TEST_F(PreferencesTest, ClicksKeepOneSizeAndOneFormat) {
  // The enum values index both the checkbox array and the keys array, in the same order as
  // Boxes().
  enum Box { Full, Small, Bmp, Jpg };
  struct Case {
    std::vector<bool> before;  // Full, Small, BMP, JPG
    Box click;
    std::vector<bool> after;
    bool qualityEnabled;
  };
  // Clicking the only checked size (Full, with Small off) leaves it checked, while clicking Full
  // with both sizes on unchecks it; clicking JPG toggles the quality controls along with the box.
  const std::vector<Case> cases = {
      {{true, false, true, true}, Full, {true, false, true, true}, true},
      {{false, true, true, true}, Small, {false, true, true, true}, true},
      {{true, true, true, true}, Full, {false, true, true, true}, true},
      {{true, false, true, true}, Small, {true, true, true, true}, true},
      {{true, true, true, false}, Bmp, {true, true, true, false}, false},
      {{true, true, false, true}, Jpg, {true, true, false, true}, true},
      {{true, true, true, true}, Jpg, {true, true, true, false}, false},
      {{true, true, true, false}, Jpg, {true, true, true, true}, true},
      {{true, true, true, true}, Bmp, {true, true, false, true}, true},
      {{true, true, false, false}, Bmp, {true, true, true, false}, false},
  };
  const char* keys[] = {"snapFullSize", "snapSmallSize", "snapBmp", "snapJpg"};
  for (size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(i);
    // The file is not removed between these cases; all four keys are rewritten each time, so no
    // earlier case's flags carry over.
    for (int box = 0; box < 4; ++box) WriteSetting(keys[box], c.before[box] ? "1" : "0");
    Show();
    // ASSERT stops the case when the show did not load the intended state, since the click result
    // would then mean nothing.
    ASSERT_EQ(Boxes(), c.before);
    QCheckBox* boxes[] = {dialog->ckFullSize, dialog->ckSmallSize, dialog->ckBmp, dialog->ckJpg};
    // click() toggles the box and emits clicked() as a user click does, so the dialog's click
    // handling runs.
    boxes[c.click]->click();
    EXPECT_EQ(Boxes(), c.after);
    EXPECT_EQ(QualityEnabled(), c.qualityEnabled);
  }
}

TEST_F(PreferencesTest, SliderAndSpinBoxFollowEachOther) {
  Show();
  // 1 and 100 are the ends of the quality range, which the clamping case (250 shows as 100) also
  // relies on.
  for (int value : {75, 1, 100}) {
    dialog->trcCmp->setValue(value);
    EXPECT_EQ(dialog->spedCmp->value(), value);
  }
  for (int value : {75, 1, 100}) {
    dialog->spedCmp->setValue(value);
    EXPECT_EQ(dialog->trcCmp->value(), value);
  }
  // Typed text reaches the slider as well as set values do.
  auto* editor = dialog->spedCmp->findChild<QLineEdit*>();
  ASSERT_NE(editor, nullptr);
  editor->selectAll();
  editor->insert("42");
  EXPECT_EQ(dialog->trcCmp->value(), 42);
}

TEST_F(PreferencesTest, DefaultThenCancelStoresNothing) {
  WriteSetting("SnapOutPutDir", "/srv/shots");
  WriteSetting("snapBmp", "0");
  WriteSetting("snapSmallSize", "1");
  WriteSetting("jpgCmp", "75");
  WriteSetting("priority", "3");
  // A snapshot of the raw bytes proves that neither Default nor Cancel writes anything.
  const std::string before = SettingsBytes();
  Show();

  // Default sets the default folder, the Full and BMP boxes, quality 20 and priority 1; with JPG
  // off, the quality controls are disabled.
  dialog->btnDefault->click();
  EXPECT_EQ(dialog->edtSnapDirectory->text(), DefaultOutputFolder());
  EXPECT_EQ(Boxes(), (std::vector<bool>{true, false, true, false}));
  EXPECT_FALSE(QualityEnabled());
  EXPECT_EQ(dialog->spedCmp->value(), 20);
  EXPECT_EQ(dialog->trcCmp->value(), 20);
  EXPECT_EQ(dialog->Priority(), 1);
  EXPECT_EQ(SettingsBytes(), before);

  dialog->btnCancel->click();
  EXPECT_FALSE(dialog->isVisible());
  EXPECT_EQ(dialog->result(), QDialog::Rejected);
  EXPECT_EQ(SettingsBytes(), before);

  // Showing again reloads from the untouched file, so Default's unsaved values are gone; BMP is
  // off because it was stored as 0.
  Show();
  EXPECT_EQ(dialog->edtSnapDirectory->text(), "/srv/shots");
  EXPECT_EQ(Boxes(), (std::vector<bool>{true, true, false, true}));
  EXPECT_EQ(dialog->spedCmp->value(), 75);
  EXPECT_EQ(dialog->Priority(), 3);
}

TEST_F(PreferencesTest, OkStoresEveryControl) {
  struct Case {
    const char* name;
    std::map<QString, QString> stored;
    std::function<void(TfrmPreference&)> change;
    std::map<QString, QString> expected;
  };
  // Read after SetUp, so it reflects the test HOME.
  const QString home = DefaultOutputFolder();
  // In "empty folder and no priority", the empty stored folder is saved as the default folder,
  // priority 9 is saved as -1, and the absent quality is saved as 30.
  const std::vector<Case> cases = {
      {"fresh file, controls changed",
       {},
       [](TfrmPreference& d) {
         d.ckSmallSize->click();
         d.ckBmp->click();
         d.trcCmp->setValue(64);
         d.priorityChoices->button(3)->click();
       },
       {{"snapOutPutDir", home}, {"snapFullSize", "1"}, {"snapSmallSize", "0"}, {"snapBmp", "0"}, {"snapJpg", "1"},
        {"jpgCmp", "64"}, {"priority", "3"}}},
      {"after Default",
       {{"SnapOutPutDir", "/srv/shots"}, {"jpgCmp", "90"}},
       [](TfrmPreference& d) { d.btnDefault->click(); },
       {{"snapOutPutDir", home}, {"snapFullSize", "1"}, {"snapSmallSize", "0"}, {"snapBmp", "1"}, {"snapJpg", "0"},
        {"jpgCmp", "20"}, {"priority", "1"}}},
      {"empty folder and no priority",
       {{"SnapOutPutDir", ""}, {"priority", "9"}},
       [](TfrmPreference&) {},
       {{"snapOutPutDir", home}, {"priority", "-1"}, {"jpgCmp", "30"}}},
      {"unchanged stored folder",
       {{"SnapOutPutDir", "/srv/shots"}},
       [](TfrmPreference&) {},
       {{"snapOutPutDir", "/srv/shots"}, {"snapFullSize", "1"}, {"snapSmallSize", "1"}, {"snapBmp", "1"},
        {"snapJpg", "1"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::remove(SettingsFile().toStdString().c_str());
    for (const auto& [key, value] : c.stored) WriteSetting(key, value);
    Show();
    c.change(*dialog);
    dialog->btnOk->click();
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(dialog->result(), QDialog::Accepted);
    // Only the listed keys are compared, through a reader opened after Ok.
    for (const auto& [key, value] : c.expected) EXPECT_EQ(Stored(key), value) << key.toStdString();
  }
}

TEST_F(PreferencesTest, OkWritesTheFolderUnderItsOwnKeySpelling) {
  Show();
  dialog->btnOk->click();
  const std::string bytes = SettingsBytes();
  // The raw bytes are searched so that the key's exact spelling is checked, not just a lookup that
  // succeeds: it is written as "snapOutPutDir" although it was stored as "SnapOutPutDir".
  EXPECT_NE(bytes.find("snapOutPutDir=" + DefaultOutputFolder().toStdString()), std::string::npos) << bytes;
}

// "&Brows" stores a new folder at once, before and regardless of "&Ok".
TEST_F(PreferencesTest, BrowsStoresANewFolderAtOnce) {
  struct Case {
    const char* name;
    QString choice;
    bool stores;
  };
  // Both non-storing cases must leave the file's bytes unchanged.
  const std::vector<Case> cases = {
      {"another folder", "/media/pictures", true},
      {"the folder already shown", "/srv/shots", false},
      {"chooser cancelled", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::remove(SettingsFile().toStdString().c_str());
    WriteSetting("SnapOutPutDir", "/srv/shots");
    const std::string before = SettingsBytes();
    Show();
    // One scripted answer for the folder chooser; an empty string is what the chooser returns when
    // cancelled.
    desktop.FolderChoices.push_back(c.choice);
    dialog->btnBrows->click();
    // An empty queue shows that the chooser was asked.
    EXPECT_TRUE(desktop.FolderChoices.empty());
    EXPECT_EQ(dialog->edtSnapDirectory->text(), c.stores ? c.choice : QString("/srv/shots"));
    if (c.stores)
      EXPECT_EQ(Stored("SnapOutPutDir"), c.choice);
    else
      EXPECT_EQ(SettingsBytes(), before);
    // Cancel does not take back a folder that Brows has already stored.
    dialog->btnCancel->click();
    EXPECT_EQ(Stored("SnapOutPutDir"), c.stores ? c.choice : QString("/srv/shots"));
  }
}

// "&Open" opens the stored folder, maximised, when the field holds more than two characters.
TEST_F(PreferencesTest, OpenOpensTheStoredFolder) {
  struct Case {
    const char* name;
    QString stored;  // empty: absent
    bool pressDefault;
    QStringList opened;
  };
  // The field-length rule splits "/ab" (opened) from "/a" (nothing opened); after Default, the
  // folder opened is still the stored one, not the field's new text.
  const std::vector<Case> cases = {
      {"stored folder", "/srv/shots", false, {"/srv/shots"}},
      {"absent", "", false, {DefaultOutputFolder()}},
      {"field changed by Default, not yet stored", "/srv/shots", true, {"/srv/shots"}},
      {"three characters", "/ab", false, {"/ab"}},
      {"two characters", "/a", false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::remove(SettingsFile().toStdString().c_str());
    if (!c.stored.isEmpty()) WriteSetting("SnapOutPutDir", c.stored);
    // The desktop lives for the whole test, so its records are cleared per case.
    desktop.OpenedFolders.clear();
    desktop.OpenedMaximised.clear();
    Show();
    if (c.pressDefault) dialog->btnDefault->click();
    dialog->btnOpen->click();
    EXPECT_EQ(desktop.OpenedFolders, c.opened);
    // Every folder that is opened must be opened maximised.
    EXPECT_EQ(desktop.OpenedMaximised, std::vector<bool>(c.opened.size(), true));
  }
}

}  // namespace
