// The main window's option panel: filling it from a profile, storing every accepted change, the checks
// and key filters of the typed fields, "Default", and format files that are wrong.
#include "ProfileFixture.h"

#include <QAbstractItemView>
#include <QImage>
#include <QPainter>
#include <QPushButton>
#include <QStyleOptionViewItem>

using Profiles::TOption;

namespace {

class OptionPanelTest : public ProfileTest {};

// Collects every item text of a combo, so a whole list can be compared in one assertion.
QStringList Items(const QComboBox* combo) {
  QStringList items;
  for (int i = 0; i < combo->count(); ++i) items << combo->itemText(i);
  return items;
}

// The first fill of a profile without a choices section writes every default index and its mapped
// value: for example, iVideoSize 1 stores 480x272 and the H264 label stores libx264. Later fills
// only show what is stored, and the settings bytes stay identical.
TEST_F(OptionPanelTest, AFirstFillStoresTheDefinitionsDefaultsAndShowsThem) {
  auto window = MakeWindow();
  Choose(*window, 403);
  EXPECT_EQ(Items(window->cmbVideoSize), QStringList({"320x240", "480x272", "720x480", "as source"}));
  EXPECT_EQ(Items(window->cmbZoom), QStringList({"Full Screen", "Letter Box", "Pan and Scan"}));
  EXPECT_EQ(window->cmbVolume->maxVisibleItems(), 3);
  // Without stored choices the panel would show fallbacks outside the lists and convert without video.
  EXPECT_EQ(Choice(403, "iVideoSize"), "1");
  EXPECT_EQ(Choice(403, "paraVideoSize"), "480x272");
  EXPECT_EQ(Choice(403, "paraVideoBitRate"), "1024");
  EXPECT_EQ(Choice(403, "paraVideoEncoder"), "libx264");
  EXPECT_EQ(Choice(403, "paraFrameRate"), "29.97");
  EXPECT_EQ(Choice(403, "paraZoom"), "full");
  EXPECT_EQ(Choice(403, "paraAudioEncoder"), "libfaac");
  EXPECT_EQ(Choice(403, "paraAudioBitRate"), "128");
  EXPECT_EQ(Choice(403, "paraSampleRate"), "48000");
  EXPECT_EQ(Choice(403, "paraChannel"), "2");
  EXPECT_EQ(Choice(403, "paraVolume"), "256");
  EXPECT_EQ(window->cmbVideoSize->currentText(), "480x272");
  EXPECT_EQ(window->cmbVideoEncoder->currentText(), "H264");
  EXPECT_EQ(window->cmbVolume->currentText(), "100%");
  EXPECT_TRUE(desktop.Messages.empty());

  // From then on a fill shows what is stored and writes nothing.
  Choose(*window, 2700);
  WriteChoice(403, "paraVideoSize", "400X300");
  // A frame-size text in the bitrate field is shown as stored, without any check.
  WriteChoice(403, "paraVideoBitRate", "720X480");
  WriteChoice(403, "iVolume", "7");
  WriteChoice(403, "paraZoom", "center");
  const std::string before = SettingsBytes();
  Choose(*window, 403);
  EXPECT_EQ(SettingsBytes(), before);
  EXPECT_EQ(window->cmbVideoSize->currentText(), "400X300");
  // A stored text outside the list shows with index -1, and an index beyond the list (iVolume 7)
  // or an unknown zoom selects nothing.
  EXPECT_EQ(window->cmbVideoSize->currentIndex(), -1);
  EXPECT_EQ(window->cmbVideoBitRate->currentText(), "720X480");
  EXPECT_EQ(window->cmbVolume->currentIndex(), -1) << "an index outside the list selects nothing";
  EXPECT_EQ(window->cmbVolume->currentText(), "");
  EXPECT_EQ(window->cmbZoom->currentIndex(), -1);
}

// A group's combos are enabled exactly when its encoder list has items: 403 has both, 2700 is
// sound only, and 9999 has no definition, so both groups are off.
TEST_F(OptionPanelTest, EachGroupIsUsableExactlyWhenItsEncoderListHasItems) {
  auto window = MakeWindow();
  const QComboBox* video[] = {window->cmbVideoSize, window->cmbVideoEncoder, window->cmbVideoBitRate,
                              window->cmbFrameRate, window->cmbZoom};
  const QComboBox* audio[] = {window->cmbSamplerate, window->cmbAudioBitRate, window->cmbAudioEncoder,
                              window->cmbChannel, window->cmbVolume};
  const struct {
    int Code;
    bool Video, Audio;
  } cases[] = {{403, true, true}, {2700, false, true}, {9999, false, false}};
  for (const auto& c : cases) {
    Choose(*window, c.Code);
    for (const QComboBox* combo : video) EXPECT_EQ(combo->isEnabled(), c.Video) << c.Code;
    for (const QComboBox* combo : audio) EXPECT_EQ(combo->isEnabled(), c.Audio) << c.Code;
  }
  // The audio profile keeps its frame-size list though the group is greyed; a profile without a
  // definition stores nothing.
  Choose(*window, 2700);
  EXPECT_EQ(window->cmbVideoSize->count(), 1);
  EXPECT_EQ(Choice(9999, "paraVideoEncoder"), "<none>");
  EXPECT_EQ(Choice(2700, "paraSampleRate"), "44100");
  EXPECT_EQ(Choice(2700, "paraVideoEncoder"), "<none>");
}

// A typed size is checked only when focus leaves the field. Odd sides drop to the even number
// below and zero becomes 2, with the corrected size stored at index 0. A size that does not parse
// shows 480x272 again and keeps the last accepted size and index.
TEST_F(OptionPanelTest, ATypedFrameSizeIsCheckedAndStoredWhenTheFieldIsLeft) {
  auto window = MakeWindow();
  Choose(*window, 403);
  const struct {
    const char* Typed;
    const char* Shown;
    const char* Stored;
    const char* Index;
    const char* Message;
  } cases[] = {
      {"641x481", "640x480", "640x480", "0", "Frame Size must be a multiple of 2.\nThe correct value:640x480"},
      {"0x0", "2x2", "2x2", "0", "Frame Size must be a multiple of 2.\nThe correct value:2x2"},
      {"720x480", "720x480", "720x480", "2", nullptr},
      {"640", "480x272", "720x480", "2", "Frame Size is not a valid value!"},
      {"x480", "480x272", "720x480", "2", "Frame Size is not a valid value!"},
  };
  for (const auto& c : cases) {
    desktop.Messages.clear();
    Retype(window->cmbVideoSize, c.Typed);
    // The key filter keeps every character of these entries, so each check happens only on leaving
    // the field.
    EXPECT_EQ(window->cmbVideoSize->currentText(), c.Typed) << "the key filter let the size through";
    window->cmbVolume->setFocus();
    EXPECT_EQ(window->cmbVideoSize->currentText(), c.Shown) << c.Typed;
    EXPECT_EQ(Choice(403, "paraVideoSize"), c.Stored) << c.Typed;
    EXPECT_EQ(Choice(403, "iVideoSize"), c.Index) << c.Typed;
    if (c.Message) {
      ASSERT_EQ(desktop.Messages.size(), 1u) << c.Typed;
      EXPECT_EQ(desktop.Messages[0].Text, c.Message);
      const bool corrected = std::string(c.Message).find("multiple") != std::string::npos;
      // Only the corrected case carries the caption Input Error!; a size that does not parse comes
      // with another caption.
      EXPECT_EQ(desktop.Messages[0].Caption == "Input Error!", corrected);
    } else {
      EXPECT_TRUE(desktop.Messages.empty()) << c.Typed;
    }
  }
  // "as source" is taken as it stands and nothing is written.
  window->cmbVideoSize->setFocus();
  window->cmbVideoSize->setEditText("As Source");
  window->cmbVolume->setFocus();
  EXPECT_EQ(Choice(403, "paraVideoSize"), "720x480");
}

// The frame-size filter drops anything but digits and one x with only a beep, so 32a0x2x40-
// becomes 320x240 with no message. The number filter drops the letter and the point with one
// message each, and 441 matches no item, so its index is stored as -1.
TEST_F(OptionPanelTest, TheKeyFiltersDropWhatCannotBeANumberOrASize) {
  auto window = MakeWindow();
  Choose(*window, 403);
  window->cmbVideoSize->setEditText("");
  Type(window->cmbVideoSize, "32a0x2x40-");
  EXPECT_EQ(window->cmbVideoSize->currentText(), "320x240");
  EXPECT_TRUE(desktop.Messages.empty()) << "the frame size only beeps";

  window->cmbSamplerate->setEditText("");
  Type(window->cmbSamplerate, "4.4b1");
  EXPECT_EQ(window->cmbSamplerate->currentText(), "441");
  EXPECT_EQ(Messages(), std::vector<std::string>(2, "Please enter numerical."));
  EXPECT_EQ(Choice(403, "paraSampleRate"), "441");
  EXPECT_EQ(Choice(403, "iSampleRate"), "-1");
  Retype(window->cmbAudioBitRate, "96");
  EXPECT_EQ(Choice(403, "paraAudioBitRate"), "96");
  // A fraction comes only from the list, and is accepted.
  Pick(window->cmbAudioBitRate, 3);
  EXPECT_EQ(Choice(403, "paraAudioBitRate"), "22.05");
  EXPECT_EQ(Choice(403, "iAudioBitRate"), "3");
}

// Deleting the last character of "as source" leaves text that is no rate: one message appears and
// the combo jumps to its second item, 768, yet the stored value and index stay at the "as source"
// pick.
TEST_F(OptionPanelTest, ARefusedRateSelectsTheSecondItemAndKeepsTheStoredValue) {
  auto window = MakeWindow();
  Choose(*window, 403);
  Pick(window->cmbVideoBitRate, 0);
  EXPECT_EQ(Choice(403, "paraVideoBitRate"), "as source");
  window->cmbVideoBitRate->lineEdit()->end(false);
  Type(window->cmbVideoBitRate, "\b");
  EXPECT_EQ(Messages(), std::vector<std::string>{"Video BitRate is not a valid value!"});
  EXPECT_EQ(window->cmbVideoBitRate->currentIndex(), 1);
  EXPECT_EQ(window->cmbVideoBitRate->currentText(), "768");
  EXPECT_EQ(Choice(403, "paraVideoBitRate"), "as source");
  EXPECT_EQ(Choice(403, "iVideoBitRate"), "0");
}

// A pick stores its index and mapped value. When the label has no mapping, as with 90% or the
// third audio encoder, only the index changes and the earlier value stays. The zoom also reads
// back through a lower-cased section and key.
TEST_F(OptionPanelTest, LabelsAreStoredByTheirTables) {
  auto window = MakeWindow();
  Choose(*window, 403);
  Pick(window->cmbVolume, 1);
  EXPECT_EQ(Choice(403, "paraVolume"), "384");
  Pick(window->cmbVolume, 2);
  EXPECT_EQ(Choice(403, "iVolume"), "2");
  EXPECT_EQ(Choice(403, "paraVolume"), "384") << "90% is no level that takes effect";
  Pick(window->cmbChannel, 1);
  EXPECT_EQ(Choice(403, "paraChannel"), "1");
  Pick(window->cmbAudioEncoder, 1);
  EXPECT_EQ(Choice(403, "paraAudioEncoder"), "libmp3lame");
  Pick(window->cmbAudioEncoder, 2);
  EXPECT_EQ(Choice(403, "iAudioEncoder"), "2");
  EXPECT_EQ(Choice(403, "paraAudioEncoder"), "libmp3lame") << "an unknown label stores only its index";
  Pick(window->cmbZoom, 2);
  EXPECT_EQ(Choice(403, "paraZoom"), "pan");
  EXPECT_EQ(TIniFile(SettingsFile().toStdString()).ReadString("formatinfo403", "parazoom", ""), "pan");
  Pick(window->cmbVideoEncoder, 0);
  EXPECT_EQ(Choice(403, "paraVideoEncoder"), "mpeg4");
  EXPECT_TRUE(desktop.Messages.empty());
}

TEST_F(OptionPanelTest, TheH264LabelCopiesThePositiveExtras) {
  // This pre-written choices section keeps the first fill from storing defaults, so paraBitExact
  // stays absent until H264 is picked. The pick then copies the extras, while level and qscale
  // stay absent.
  WriteChoice(403, "iVideoEncoder", "0");  // a choices section: the first fill stores nothing
  auto window = MakeWindow();
  Choose(*window, 403);
  EXPECT_EQ(Choice(403, "paraBitExact"), "<none>");
  Pick(window->cmbVideoEncoder, 1);
  EXPECT_EQ(Choice(403, "paraVideoEncoder"), "libx264");
  EXPECT_EQ(Choice(403, "paraBitExact"), "true");
  EXPECT_EQ(Choice(403, "paraMaxBitrate"), "1500");
  EXPECT_EQ(Choice(403, "paraBufferSize"), "2000");
  EXPECT_EQ(Choice(403, "paraGop"), "250");
  EXPECT_EQ(Choice(403, "paraCoder"), "0");
  EXPECT_EQ(Choice(403, "paraLevel"), "<none>");
  EXPECT_EQ(Choice(403, "paraQscale"), "<none>");
}

// Default rewrites every index and mapped value from the definition and resets the shown zoom and
// bitrate. It discards picks, a typed bitrate, a hand-written size and a zoom change.
TEST_F(OptionPanelTest, DefaultStoresEveryChoiceFromTheDefinition) {
  auto window = MakeWindow();
  Choose(*window, 403);
  Pick(window->cmbVolume, 2);
  Pick(window->cmbFrameRate, 0);
  Retype(window->cmbAudioBitRate, "300");
  window->cmbVideoSize->setFocus();
  window->cmbVideoSize->setEditText("as source");
  WriteChoice(403, "paraVideoSize", "1000x1000");
  Pick(window->cmbZoom, 1);
  window->btnDefault->click();
  const struct {
    const char *Key, *Value;
  } expected[] = {{"iVideoSize", "1"},       {"paraVideoSize", "480x272"},  {"iVideoBitRate", "2"},
                  {"paraVideoBitRate", "1024"}, {"iFrameRate", "1"},     {"paraFrameRate", "29.97"},
                  {"iVideoEncoder", "1"},    {"paraVideoEncoder", "libx264"}, {"paraZoom", "full"},
                  {"iAudioBitRate", "2"},    {"paraAudioBitRate", "128"},   {"iSampleRate", "2"},
                  {"paraSampleRate", "48000"}, {"iAudioEncoder", "0"},   {"paraAudioEncoder", "libfaac"},
                  {"iChannel", "2"},         {"paraChannel", "2"},          {"iVolume", "0"},
                  {"paraVolume", "256"}};
  for (const auto& e : expected) EXPECT_EQ(Choice(403, e.Key), e.Value) << e.Key;
  EXPECT_EQ(window->cmbZoom->currentIndex(), 0);
  EXPECT_EQ(window->cmbAudioBitRate->currentText(), "128");
  EXPECT_TRUE(desktop.Messages.empty());

  // A default size of "as source" is stored as shown, not left at an earlier size.
  WriteFormatFile(std::string(kFormatFile).replace(std::string(kFormatFile).find("iVideoSize=1"), 12, "iVideoSize=3"));
  window->btnDefault->click();
  EXPECT_EQ(Choice(403, "paraVideoSize"), "as source");
  EXPECT_EQ(Choice(403, "iVideoSize"), "3");
}

// A hand-edited file with unreadable bytes, out-of-range indexes, sizes, rates and volumes that do
// not parse, and non-integer extras must still fill the panel. Each bad default raises one
// message, iVideoEncoder -3 is stored as -1, and the other lists are still stored.
TEST_F(OptionPanelTest, AHandEditedFormatFileNeverStopsThePanel) {
  WriteFormatFile(
      "[formatInfo7]\nVideoSize=320x240,\xff\xfe\x01,\niVideoSize=9\nVideoEncoder=\x80\x81garbage,mpeg-4\n"
      "iVideoEncoder=-3\nVolume=abc%,50%\nVideoBitRate=1x2\nAudioEncoder=aac\nChannel=\nSampleRate=\n"
      "FrameRate=\nparaGop=lots\n[formatInfo8]\nVideoEncoder=h264\nparaGop=lots\nAudioEncoder=aac\nVideoSize=320x240\n"
      "VideoBitRate=500\nAudioBitRate=96\nSampleRate=44100\n");
  auto window = MakeWindow();
  Choose(*window, 7);
  // Every bad default is reported the way a bad value is; the rest is stored.
  EXPECT_EQ(Messages(), (std::vector<std::string>{"Frame Size is not a valid value!",
                                                  "Video BitRate is not a valid value!",
                                                  "'abc' is not a valid integer value."}));
  EXPECT_EQ(Choice(7, "iVideoEncoder"), "-1");
  EXPECT_EQ(Choice(7, "paraVideoEncoder"), "<none>");
  EXPECT_EQ(Choice(7, "paraAudioEncoder"), "libfaac");
  EXPECT_EQ(Choice(7, "iVolume"), "0");
  // The size list keeps all three comma-separated items, the unreadable and the empty one
  // included.
  EXPECT_EQ(window->cmbVideoSize->count(), 3);
  EXPECT_TRUE(window->cmbVideoEncoder->isEnabled());

  // In profile 8 the non-integer paraGop yields a message, yet the video encoder and the audio
  // encoder after it are still stored.
  desktop.Messages.clear();
  Choose(*window, 8);
  EXPECT_EQ(Messages(), std::vector<std::string>{"'lots' is not a valid integer value."});
  EXPECT_EQ(Choice(8, "paraVideoEncoder"), "libx264");
  EXPECT_EQ(Choice(8, "paraAudioEncoder"), "libfaac") << "the handlers after the failing one still ran";
}

}  // namespace

namespace {

// Paints one channel item through the combo's delegate into a red-filled image, so any pixel left
// unpainted stays red. Selected, the item gets a light fill, a darker frame inset by one pixel and
// black text cut off at 60 pixels; unselected, the whole rect, corner included, is white.
TEST_F(OptionPanelTest, ComboItemsAreDrawnWithTheHighlightUnderThePointer) {
  auto window = MakeWindow();
  Choose(*window, 403);
  QComboBox* combo = window->cmbChannel;
  QAbstractItemDelegate* delegate = combo->view()->itemDelegate();
  QStyleOptionViewItem option;
  option.initFrom(combo->view());
  // The row height comes from the delegate's size hint, which must be at least 18 pixels.
  option.rect = QRect(0, 0, 60, delegate->sizeHint(option, combo->model()->index(0, 0)).height());
  EXPECT_GE(option.rect.height(), 18);
  QImage image(option.rect.size(), QImage::Format_RGB32);
  const auto draw = [&](QStyle::State state, int row) {
    image.fill(Qt::red);
    QPainter painter(&image);
    option.state = QStyle::State_Enabled | state;
    delegate->paint(&painter, option, combo->model()->index(row, 0));
  };
  draw(QStyle::State_Selected, 2);
  EXPECT_EQ(image.pixelColor(30, 3), QColor(185, 204, 236));
  EXPECT_EQ(image.pixelColor(1, 5), QColor(122, 160, 218));
  EXPECT_EQ(image.pixelColor(0, 5), QColor(Qt::red)) << "the frame is inset by one pixel";
  bool black = false;
  // Any black pixel along the middle row counts as drawn caption text.
  for (int x = 0; x < image.width(); ++x) black = black || image.pixelColor(x, image.height() / 2) == QColor(Qt::black);
  EXPECT_TRUE(black) << "the caption is drawn in black";
  // "stereo 2 channels" does not fit 60 pixels: it ends in an ellipsis rather than running over the edge.
  EXPECT_NE(image.pixelColor(59, image.height() / 2), QColor(Qt::black));
  draw({}, 2);
  EXPECT_EQ(image.pixelColor(30, 3), QColor(Qt::white));
  EXPECT_EQ(image.pixelColor(0, 0), QColor(Qt::white));
}

}  // namespace
