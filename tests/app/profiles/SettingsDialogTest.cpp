// The settings dialog: a profile and its ten options chosen together, stored only by "&Ok".
#include "ProfileFixture.h"

#include "profiles/SettingsDialog.h"

#include <QListWidget>
#include <QPushButton>
#include <QToolButton>
#include <QTimer>

using Profiles::TOption;

namespace {

// Shared by every test here; any stored choice a test writes must come before Open, because the
// window reads the settings when it is made.
class SettingsDialogTest : public ProfileTest {
protected:
  // The main window with profile 403 current, and its settings dialog shown.
  void Open() {
    // Profile 403 and its caption are stored as current, so the window and dialog both start from
    // it.
    WriteSetting("FormatCode", "403");
    WriteSetting("FormatName", "PSP H.264/AVC Video (*.mp4)");
    window = MakeWindow();
    // Parented to the window, so Qt deletes the dialog when the window is destroyed.
    dialog = new TfrmSettings(window.get());
    // Through this connection the tests see Ok reach the main window, in its FormatCode, caption
    // and panel.
    QObject::connect(dialog, &TfrmSettings::ProfileConfirmed, window.get(), &TfrmMain::MakeProfileCurrent);
    // Called before each show, as the category test does again when it reopens the dialog.
    dialog->PrepareShow();
    dialog->show();
    // The main window's own activation may still be on its way; focus moves only in the active window.
    for (int i = 0; i < 100 && QApplication::activeWindow() != dialog; ++i) {
      dialog->activateWindow();
      QTest::qWait(10);
    }
    // The focus checks below mean nothing unless the dialog really is the active window.
    ASSERT_EQ(QApplication::activeWindow(), dialog);
  }
  QComboBox* Combo(TOption option) const { return dialog->Options->Combo(option); }

  std::unique_ptr<TfrmMain> window;
  // Stays a raw pointer because the window, as its Qt parent, deletes it.
  TfrmSettings* dialog = nullptr;  // owned by the window
};

TEST_F(SettingsDialogTest, CancelStoresNothingAndLeavesTheMainWindowAlone) {
  Open();
  // The main window filled its panel from the stored profile when it was shown.
  EXPECT_EQ(window->cmbVideoEncoder->currentText(), "H264");
  EXPECT_EQ(dialog->edt1->text(), "PSP H.264/AVC Video (*.mp4)");
  EXPECT_EQ(Combo(TOption::VideoEncoder)->currentText(), "H264");
  // The settings file's bytes are compared after Cancel, so any write at all fails the test.
  const std::string before = SettingsBytes();
  // Profile 2700 is audio only, so the dialog disables its video encoder combo.
  dialog->ChooseProfile(2700);
  EXPECT_EQ(dialog->edt1->text(), "MP3 MPEG Layer-3 Audio (*.mp3)");
  EXPECT_FALSE(Combo(TOption::VideoEncoder)->isEnabled());
  // An audio choice is changed so that Cancel has something to throw away.
  Pick(Combo(TOption::AudioBitRate), 1);
  dialog->btnCancel->click();
  EXPECT_FALSE(dialog->isVisible());
  EXPECT_EQ(SettingsBytes(), before);
  // The window keeps 403 because Cancel never confirms a profile.
  EXPECT_EQ(window->FormatCode, 403);
  EXPECT_EQ(window->edt1->text(), "PSP H.264/AVC Video (*.mp4)");
}

TEST_F(SettingsDialogTest, OkStoresEveryChoiceAndMakesTheProfileCurrent) {
  Open();
  dialog->ChooseProfile(2700);
  // The audio profile was never adjusted: the dialog offers its definition's defaults.
  EXPECT_EQ(Combo(TOption::SampleRate)->currentText(), "44100");
  Pick(Combo(TOption::AudioBitRate), 1);
  dialog->btnOk->click();
  EXPECT_FALSE(dialog->isVisible());
  EXPECT_EQ(Choice(2700, "Description"), "MP3 MPEG Layer-3 Audio (*.mp3)");
  EXPECT_EQ(Choice(2700, "paraAudioEncoder"), "libmp3lame");
  // A listed choice is stored twice: as text under "para" and as its list index under "i", here
  // "192" and 1.
  EXPECT_EQ(Choice(2700, "paraAudioBitRate"), "192");
  EXPECT_EQ(Choice(2700, "iAudioBitRate"), "1");
  EXPECT_EQ(Choice(2700, "paraSampleRate"), "44100");
  EXPECT_EQ(Choice(2700, "paraVolume"), "256");
  EXPECT_EQ(Choice(2700, "paraZoom"), "full");
  EXPECT_EQ(Choice(2700, "iVideoEncoder"), "-1");
  EXPECT_EQ(Choice(2700, "paraVideoEncoder"), "<none>");
  // The current profile goes into the "settings" section of the settings file, beside the
  // profile's own keys.
  const TIniFile settings(SettingsFile().toStdString());
  EXPECT_EQ(settings.ReadString("settings", "FormatCode", ""), "2700");
  EXPECT_EQ(settings.ReadString("settings", "FormatName", ""), "MP3 MPEG Layer-3 Audio (*.mp3)");
  EXPECT_EQ(window->FormatCode, 2700);
  EXPECT_EQ(window->edt1->text(), "MP3 MPEG Layer-3 Audio (*.mp3)");
  EXPECT_EQ(window->cmbAudioEncoder->currentText(), "mp3");
  EXPECT_EQ(window->cmbAudioBitRate->currentText(), "192");
  EXPECT_FALSE(window->cmbVideoEncoder->isEnabled());
}

TEST_F(SettingsDialogTest, ANewEncoderOfTheCurrentProfileShowsInTheMainPanel) {
  Open();
  // Item 1 of the audio encoder list is stored as "libmp3lame" and shown in the main panel as
  // "mp3".
  Pick(Combo(TOption::AudioEncoder), 1);
  EXPECT_EQ(Choice(403, "paraAudioEncoder"), "libfaac") << "nothing is stored before Ok";
  // Item 1 of the volume list is stored as "384" but shown as "150%"; the stored value is not the
  // label.
  Pick(Combo(TOption::Volume), 1);
  dialog->btnOk->click();
  EXPECT_EQ(Choice(403, "paraAudioEncoder"), "libmp3lame");
  EXPECT_EQ(Choice(403, "paraVolume"), "384");
  EXPECT_EQ(window->cmbAudioEncoder->currentText(), "mp3");
  EXPECT_EQ(window->cmbVolume->currentText(), "150%");
}

TEST_F(SettingsDialogTest, StoredTypedValuesAreShownAsTyped) {
  // Index -1 together with a stored text marks a value typed by hand rather than picked from the
  // list.
  WriteChoice(403, "iVideoBitRate", "-1");
  WriteChoice(403, "paraVideoBitRate", "1200");
  // An index of -1 with no stored text leaves nothing to show, so the dialog falls back to
  // "44100".
  WriteChoice(403, "iSampleRate", "-1");
  WriteChoice(403, "iVideoSize", "2");
  // The stored name "lbox" is shown as its label "Letterbox".
  WriteChoice(403, "paraZoom", "lbox");
  Open();
  EXPECT_EQ(Combo(TOption::VideoBitRate)->currentText(), "1200");
  // A typed value is shown as edit text with no list item selected.
  EXPECT_EQ(Combo(TOption::VideoBitRate)->currentIndex(), -1);
  EXPECT_EQ(Combo(TOption::SampleRate)->currentText(), "44100") << "no stored text: the dialog's fallback";
  EXPECT_EQ(Combo(TOption::VideoSize)->currentText(), "720x480");
  EXPECT_EQ(Combo(TOption::Zoom)->currentText(), "Letterbox");
  dialog->btnOk->click();
  EXPECT_EQ(Choice(403, "iVideoBitRate"), "-1");
  EXPECT_EQ(Choice(403, "paraVideoBitRate"), "1200");
  // The fallback "44100" matches list item 1, so Ok stores it as an index, not as typed text.
  EXPECT_EQ(Choice(403, "iSampleRate"), "1");
}

TEST_F(SettingsDialogTest, ALeftFieldIsCheckedAndGetsTheFocusBack) {
  Open();
  const struct {
    TOption Option;
    const char *Typed, *Shown, *Message;
  } cases[] = {
      {TOption::VideoSize, "321x240", "320x240", "Frame Size must be a multiple of 2.\nThe correct value:320x240"},
      {TOption::VideoSize, "321", "480x272", "Frame Size is not a valid value!"},
      {TOption::VideoBitRate, "", "768", "Video BitRate is not a valid value!"},
      {TOption::SampleRate, "", "44100", "Audio SampleRate is not a valid value!"},
      {TOption::AudioBitRate, "", "96", "Audio BitRate is not a valid value!"},
  };
  const std::string before = SettingsBytes();
  // Each row types a value, leaves the field, and expects one message, the corrected or replaced
  // text, and the focus back in the field.
  for (const auto& c : cases) {
    desktop.Messages.clear();
    Retype(Combo(c.Option), c.Typed);
    // Moving the focus away is what makes the dialog check the field it left.
    dialog->btnDefault->setFocus();
    // The wait lets the focus change and the resulting check and message run before the asserts.
    QTest::qWait(20);
    EXPECT_EQ(Messages(), std::vector<std::string>{c.Message}) << c.Typed;
    EXPECT_EQ(Combo(c.Option)->currentText(), c.Shown) << c.Typed;
    EXPECT_TRUE(Combo(c.Option)->hasFocus()) << c.Typed;
  }
  // Filters as in the main panel.
  Retype(Combo(TOption::AudioBitRate), "1a2");
  // Letters are filtered out as they are typed, so "1a2" becomes "12" without any message.
  EXPECT_EQ(Combo(TOption::AudioBitRate)->currentText(), "12");
  // Neither refusals nor corrections write to the settings file.
  EXPECT_EQ(SettingsBytes(), before);

  // A refused field is not stored by "&Ok" either.
  desktop.Messages.clear();
  // The text is set without leaving the field, so only Ok's own check can catch it.
  Combo(TOption::VideoBitRate)->setEditText("");
  dialog->btnOk->click();
  // A refused field keeps the dialog open and nothing is written.
  EXPECT_TRUE(dialog->isVisible());
  EXPECT_EQ(Messages(), std::vector<std::string>{"Video BitRate is not a valid value!"});
  EXPECT_EQ(SettingsBytes(), before);
}

TEST_F(SettingsDialogTest, DefaultSelectsTheDefinitionsItemsWithoutStoring) {
  Open();
  // Frame rate and zoom are moved off their defaults and a bit rate is typed, so Default has three
  // things to reset.
  Pick(Combo(TOption::FrameRate), 0);
  Pick(Combo(TOption::Zoom), 2);
  Retype(Combo(TOption::VideoBitRate), "900");
  const std::string before = SettingsBytes();
  dialog->btnDefault->click();
  // Default selects the definition's default items: 29.97 for the frame rate, item 0 for zoom and
  // 1024 for the bit rate.
  EXPECT_EQ(Combo(TOption::FrameRate)->currentText(), "29.97");
  EXPECT_EQ(Combo(TOption::Zoom)->currentIndex(), 0);
  EXPECT_EQ(Combo(TOption::VideoBitRate)->currentText(), "1024");
  // Default only changes the combos; storing is left to Ok.
  EXPECT_EQ(SettingsBytes(), before);
}

TEST_F(SettingsDialogTest, ABadVolumeLabelStopsOkWithTheKeysBeforeItStored) {
  // Appends profile 9, whose volume label "x%" cannot be read as a number.
  WriteFormatFile(std::string(kFormatFile) +
                  "[formatInfo9]\nVideoEncoder=mpeg-4\nAudioEncoder=mp3\nVolume=x%\n"
                  "VideoSize=320x240\nVideoBitRate=500\nSampleRate=44100\nAudioBitRate=96\n");
  Open();
  dialog->ChooseProfile(9);
  dialog->btnOk->click();
  EXPECT_TRUE(dialog->isVisible());
  // The message comes from reading "x", the label without its '%', as an integer.
  EXPECT_EQ(Messages(), std::vector<std::string>{"'x' is not a valid integer value."});
  // Keys written before the failure stay: the volume index and the video encoder, whose label
  // "mpeg-4" is stored as "mpeg4".
  EXPECT_EQ(Choice(9, "iVolume"), "0");
  EXPECT_EQ(Choice(9, "paraVideoEncoder"), "mpeg4");
  EXPECT_EQ(Choice(9, "paraAudioEncoder"), "<none>");
  // The failed Ok never confirms profile 9, so the window stays on 403.
  EXPECT_EQ(window->FormatCode, 403);
}

}  // namespace

namespace {

TEST_F(SettingsDialogTest, TheSettingsMenuEntryOpensTheDialogModally) {
  // The window starts on the audio profile 2700, whose caption the dialog must show.
  WriteSetting("FormatCode", "2700");
  WriteSetting("FormatName", "MP3 MPEG Layer-3 Audio (*.mp3)");
  window = MakeWindow();
  ASSERT_TRUE(window->actSettings->isVisible());
  TfrmSettings* shown = nullptr;
  QString caption;
  // The trigger below runs the dialog modally and blocks, so the check runs from this zero timer
  // inside the dialog's event loop.
  QTimer::singleShot(0, [&] {
    shown = qobject_cast<TfrmSettings*>(QApplication::activeModalWidget());
    // Without a modal settings dialog nothing is clicked, and the assertion after the trigger
    // fails.
    if (!shown) return;
    caption = shown->edt1->text();
    // Cancel ends the modal loop, so trigger returns and the test goes on.
    shown->btnCancel->click();
  });
  window->actSettings->trigger();
  // Checked only after trigger returns, when the lambda has already run.
  ASSERT_NE(shown, nullptr);
  EXPECT_EQ(shown->windowTitle(), "Settings");
  EXPECT_EQ(caption, "MP3 MPEG Layer-3 Audio (*.mp3)");
  // Minimum sizes only; the platform may make the dialog larger.
  EXPECT_GE(shown->width(), 475);
  EXPECT_GE(shown->height(), 370);
}

}  // namespace

namespace {

TEST_F(SettingsDialogTest, CategoriesOpenedInTheDialogAreOpenInTheMainListAfterOk) {
  Open();
  // This button shows the dialog's own profile list.
  dialog->imgbtn1->click();
  ASSERT_TRUE(dialog->lst1->isVisible());
  // With every category collapsed, row 14 is the "Mobile Phone" category.
  const int mobile = 14;  // "Mobile Phone", every category collapsed
  ASSERT_EQ(dialog->lst1->item(mobile)->text(), "Mobile Phone");
  const QRect row = dialog->lst1->visualItemRect(dialog->lst1->item(mobile));
  // A click near the row's left edge opens the category, adding its 6 profiles to the 28 rows.
  QTest::mouseClick(dialog->lst1->viewport(), Qt::LeftButton, {}, QPoint(5, row.center().y()));
  EXPECT_EQ(dialog->lst1->count(), 28 + 6);
  // The main list still has 28 rows because the dialog's list only replaces it on Ok.
  EXPECT_EQ(window->lst1->count(), 28) << "the main list is the dialog's only after Ok";
  dialog->btnOk->click();
  EXPECT_EQ(window->lst1->count(), 28 + 6);
  EXPECT_FALSE(window->ProfileList->RowInfo(mobile).Collapsed);
  // Opening a category selects no profile, so the current one is still 403.
  EXPECT_EQ(window->edt1->text(), "PSP H.264/AVC Video (*.mp4)");

  // And closed again the next time.
  dialog->PrepareShow();
  dialog->show();
  dialog->imgbtn1->click();
  ASSERT_EQ(dialog->lst1->count(), 28 + 6);
  const QRect shownRow = dialog->lst1->visualItemRect(dialog->lst1->item(mobile));
  QTest::mouseClick(dialog->lst1->viewport(), Qt::LeftButton, {}, QPoint(5, shownRow.center().y()));
  // Clicking the same row collapses it again, back to 28 rows.
  EXPECT_EQ(dialog->lst1->count(), 28);
  dialog->btnOk->click();
  EXPECT_EQ(window->lst1->count(), 28);
  // After Ok the main list follows the dialog's state once more, now collapsed.
  EXPECT_TRUE(window->ProfileList->RowInfo(mobile).Collapsed);
}

}  // namespace
