#pragma once
// A main window over a small format file written by the test, and reads of the choices it stores.
#include "Platform/IniFile.h"
#include "profiles/OptionPanel.h"
#include "profiles/ProfileList.h"
#include "shell/MainWindow.h"
#include "support/AppFixture.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QTest>

#include <fstream>
#include <memory>

// A video profile (Sony PSP position 3) with every list, an audio profile, and a video list without encoders.
inline constexpr const char* kFormatFile = R"([formatInfo403]
VideoSize=320x240,480x272,720x480,as source
iVideoSize=1
VideoBitRate=as source,768,1024
iVideoBitRate=2
FrameRate=25,29.97
iFrameRate=1
VideoEncoder=MPEG-4,H264,Theora
iVideoEncoder=1
paraBitExact=true
paraMaxBitrate=1500
paraBufferSize=2000
paraLevel=0
paraQscale=-1
paraGop=250
paraCoder=0
AudioBitRate=64,96,128,22.05
iAudioBitRate=2
SampleRate=22050,44100,48000
iSampleRate=2
AudioEncoder=aac,mp3,amr_wb
iAudioEncoder=0
Channel=as source,mono 1 channel,stereo 2 channels
iChannel=2
Volume=100%,150%,90%
iVolume=0
Format=psp
FileExt=mp4
[formatInfo2700]
VideoSize=320x240
AudioBitRate=128,192
SampleRate=as source,44100
iSampleRate=1
AudioEncoder=mp3
Channel=stereo 2 channels
Volume=100%
FileExt=mp3
)";

class ProfileTest : public AppTest {
protected:
  void SetUp() override {
    AppTest::SetUp();
    WriteFormatFile(kFormatFile);
  }
  void WriteFormatFile(const std::string& text) { std::ofstream(global->FormatFile().toStdString()) << text; }

  std::unique_ptr<TfrmMain> MakeWindow() { return ShowActiveMainWindow(); }
  // A profile chosen in the main window's list: the caption in the field fills the panel.
  static void Choose(TfrmMain& window, int code) {
    const QString caption = ProfileCaption(EditionCatalogue(), code);
    window.ProfileList->SelectProfile(code, caption.isEmpty() ? QStringLiteral("profile %1").arg(code) : caption);
  }
  std::string Choice(int code, const char* key) const {
    return TIniFile(SettingsFile().toStdString()).ReadString("formatInfo" + std::to_string(code), key, "<none>");
  }
  void WriteChoice(int code, const char* key, const QString& value) {
    WriteSetting(key, value, QStringLiteral("formatInfo%1").arg(code));
  }
  std::vector<std::string> Messages() const {
    std::vector<std::string> texts;
    for (const auto& message : desktop.Messages) texts.push_back(message.Text.toStdString());
    return texts;
  }
  // Types into a field as a user would, with the field focused.
  static void Type(QComboBox* combo, const QString& keys) {
    combo->setFocus();
    for (QChar c : keys) {
      if (c == QLatin1Char('\b'))
        QTest::keyClick(combo, Qt::Key_Backspace);
      else
        QTest::keyClick(combo, c.toLatin1());
    }
  }
  static void Retype(QComboBox* combo, const QString& text) {
    combo->setEditText({});
    Type(combo, text);
  }
  // Chooses an item with the arrow keys, as a user may: each step is a choice, the last one this item.
  static void Pick(QComboBox* combo, int index) {
    combo->setFocus();
    if (combo->currentIndex() == index) QTest::keyClick(combo, index > 0 ? Qt::Key_Up : Qt::Key_Down);
    for (int step = 0; step < 50 && combo->currentIndex() != index; ++step)
      QTest::keyClick(combo, combo->currentIndex() < index ? Qt::Key_Down : Qt::Key_Up);
  }
};
