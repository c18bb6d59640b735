/*
 * Builds the two option groups of captioned combos and gives them the behaviour a profile needs.
 * TOptionControls fills the ten combos from a profile definition, shows stored choices, enables
 * each group by its encoder list, checks typed sizes and rates, and filters keys in the typed
 * fields. TOptionPanel connects every user choice to OptionChanged, which checks the option and
 * then writes its "i" index and its value into the current profile's choices. Both the definition
 * and the choices are fetched again on each use through the format code, and errors raised while
 * storing go to the error display.
 */
#include "profiles/OptionPanel.h"

#include "FFmpeg/OptionValues.h"
#include "profiles/LabelTables.h"
#include "profiles/PickComboDelegate.h"
#include "shell/Desktop.h"
#include "shell/Edition.h"
#include "shell/ErrorDisplay.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QFocusEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>

#include <algorithm>
#include <utility>

namespace Profiles {

namespace {

// ShowZoom refills the zoom combo with these three items, so a stored "center" leaves no
// selection.
const QStringList kZoomItems{"Full Screen", "Letter Box", "Pan and Scan"};

// Typed options get editable combos, the key filter and the typed-text checks.
struct TOptionInfo {
  const char* Name;     // control name
  const char* Caption;  // its label
  const char* ListKey;  // definition list, empty for the zoom
  bool Typed;
};
// In TOption order.
constexpr TOptionInfo kOptions[kOptionCount] = {
    {"cmbVideoSize", "Frame Size:", "VideoSize", true},
    {"cmbVideoEncoder", "Encoder:", "VideoEncoder", false},
    {"cmbVideoBitRate", "BitRate (Kbps):", "VideoBitRate", true},
    {"cmbFrameRate", "FrameRate (Fps):", "FrameRate", false},
    {"cmbZoom", "Zoom:", "", false},
    {"cmbSamplerate", "SampleRate (Hz):", "SampleRate", true},
    {"cmbAudioBitRate", "BitRate (Kbps):", "AudioBitRate", true},
    {"cmbAudioEncoder", "Encoder:", "AudioEncoder", false},
    {"cmbChannel", "Channel:", "Channel", false},
    {"cmbVolume", "Volume:", "Volume", false},
};
// Indexes kOptions by the enum value, so kOptions must stay in TOption order.
const TOptionInfo& Info(TOption option) { return kOptions[static_cast<size_t>(option)]; }

constexpr TOption kVideoOptions[] = {TOption::VideoSize, TOption::VideoEncoder, TOption::VideoBitRate,
                                     TOption::FrameRate, TOption::Zoom};
constexpr TOption kAudioOptions[] = {TOption::SampleRate, TOption::AudioBitRate, TOption::AudioEncoder,
                                     TOption::Channel, TOption::Volume};

// Places option i of the five at row i / 2, with its caption in column (i % 2) × 2 and its combo
// beside it; Zoom, the fifth, lands at row 2, columns 0 and 1. Each combo is stored at its enum
// slot, so the video and audio calls fill separate halves.
QGroupBox* OptionGroup(QWidget* parent, const char* name, const QString& title, const TOption (&options)[5],
                       TOptionCombos& combos) {
  auto* group = new QGroupBox(title, parent);
  group->setObjectName(name);
  auto* grid = new QGridLayout(group);
  grid->setContentsMargins(6, 6, 6, 6);
  grid->setVerticalSpacing(4);
  int i = 0;
  for (TOption option : options) {
    auto* label = new QLabel(Info(option).Caption, group);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    auto* combo = new QComboBox(group);
    combo->setObjectName(Info(option).Name);
    // The channel labels are the longest; every drop-down list shows its items whole anyway.
    combo->setMinimumWidth(option == TOption::Channel
                               ? combo->fontMetrics().horizontalAdvance(QStringLiteral("stereo 2 channels")) + 28
                               : 100);
    // Long items are shown whole in the drop-down, not cut with an ellipsis.
    combo->view()->setTextElideMode(Qt::ElideNone);
    combo->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    combo->setEditable(Info(option).Typed);
    grid->addWidget(label, i / 2, (i % 2) * 2);
    grid->addWidget(combo, i / 2, (i % 2) * 2 + 1);
    combos[static_cast<size_t>(option)] = combo;
    ++i;
  }
  // Only the combo columns stretch, so the captions keep their natural width.
  grid->setColumnStretch(1, 1);
  grid->setColumnStretch(3, 1);
  return group;
}

// The three rates are checked on every edit; the frame size is typed as well, but is checked only
// when its field is left.
bool IsRate(TOption option) {
  return option == TOption::VideoBitRate || option == TOption::SampleRate || option == TOption::AudioBitRate;
}

QString InvalidMessage(TOption option) {
  switch (option) {
    case TOption::VideoSize: return "Frame Size is not a valid value!";
    case TOption::VideoBitRate: return "Video BitRate is not a valid value!";
    case TOption::SampleRate: return "Audio SampleRate is not a valid value!";
    case TOption::AudioBitRate: return "Audio BitRate is not a valid value!";
    default: return {};
  }
}

// The drop-down shows every item at once, each whole.
void FitDropDown(QComboBox* combo) {
  // Sets at least 1 so an empty combo still gets a valid count of visible items.
  combo->setMaxVisibleItems(std::max(1, combo->count()));
  int widest = 0;
  for (int i = 0; i < combo->count(); ++i)
    widest = std::max(widest, combo->view()->fontMetrics().horizontalAdvance(combo->itemText(i)));
  combo->view()->setMinimumWidth(widest + 12);
}

bool IsInteger(const QString& text) { return IsIntegerText(text.toStdString()); }

// Halving and doubling with truncation; a frame needs at least 2 pixels each way.
int EvenSize(int value) {
  // Truncates to even: 721 gives 720, and 1 gives 0, which becomes 2.
  const int even = value / 2 * 2;
  return even == 0 ? 2 : even;
}

}  // namespace

// The video and audio arrays cover all ten options between them, so every slot of combos is set
// before the zoom items are added.
TOptionCombos BuildOptionGroups(QWidget* parent, QGroupBox** videoGroup, QGroupBox** audioGroup) {
  TOptionCombos combos{};
  *videoGroup = OptionGroup(parent, "grpbxVideo", "Video Options", kVideoOptions, combos);
  *audioGroup = OptionGroup(parent, "grpbxAudio", "Audio Options", kAudioOptions, combos);
  combos[static_cast<size_t>(TOption::Zoom)]->addItems({"Full screen", "Letterbox", "Pan and Scan"});
  return combos;
}

// ---- TOptionControls

TOptionControls::TOptionControls(const TOptionCombos& combos, QWidget* window)
    : QObject(window), combos_(combos), window_(window) {
  for (int i = 0; i < kOptionCount; ++i) {
    const auto option = static_cast<TOption>(i);
    QComboBox* combo = Combo(option);
    // The delegate is parented to its combo.
    combo->setItemDelegate(new TPickComboDelegate(combo));
    if (!IsTyped(option)) continue;
    combo->setEditable(true);
    // Typed text is a value, never a new item of the profile's list.
    combo->setInsertPolicy(QComboBox::NoInsert);
    // Completing a typed number to an item would put text the user never typed into the field.
    combo->setCompleter(nullptr);
    // Keys reach the field through the combo when it has the focus, directly when sent to the field.
    combo->installEventFilter(this);
    // The same option can be reached through either object; TypedOptionOf maps both back to it.
    combo->lineEdit()->installEventFilter(this);
  }
}

bool TOptionControls::IsTyped(TOption option) { return Info(option).Typed; }

QString TOptionControls::ListKey(TOption option) { return QString::fromLatin1(Info(option).ListKey); }

void TOptionControls::FillList(TOption option, const TProfileDefinition& definition) {
  QComboBox* combo = Combo(option);
  // Blocks the combo's change signals while the list is rebuilt.
  const QSignalBlocker quiet(combo);
  combo->clear();
  combo->addItems(definition.ListItems(ListKey(option)));
  FitDropDown(combo);
}

void TOptionControls::FillLists(const TProfileDefinition& definition) {
  // Lists are filled in kListKeys order, and an option is refilled only when its list key appears
  // there.
  for (const QString& key : kListKeys)
    for (int i = 0; i < kOptionCount; ++i)
      if (ListKey(static_cast<TOption>(i)) == key) FillList(static_cast<TOption>(i), definition);
  ApplyEnabling();
}

void TOptionControls::ApplyEnabling() {
  // Enabling follows the encoder lists just filled; an empty video encoder list disables all five
  // video combos.
  const bool video = Combo(TOption::VideoEncoder)->count() > 0;
  const bool audio = Combo(TOption::AudioEncoder)->count() > 0;
  for (TOption option : kVideoOptions) Combo(option)->setEnabled(video);
  for (TOption option : kAudioOptions) Combo(option)->setEnabled(audio);
}

void TOptionControls::ShowText(TOption option, const QString& text) {
  QComboBox* combo = Combo(option);
  const QSignalBlocker quiet(combo);
  for (int i = 0; i < combo->count(); ++i)
    if (combo->itemText(i).compare(text, Qt::CaseInsensitive) == 0) {
      combo->setCurrentIndex(i);
      return;
    }
  // No matching item: the selection is cleared and the text is put in the field as if typed.
  combo->setCurrentIndex(-1);
  combo->setEditText(text);
}

void TOptionControls::SelectItem(TOption option, int index) {
  QComboBox* combo = Combo(option);
  const QSignalBlocker quiet(combo);
  // A stored index past the list, such as 5 in a three-item list, leaves no selection.
  combo->setCurrentIndex(index >= 0 && index < combo->count() ? index : -1);
  // Clears the field so that earlier typed text does not stay under an empty selection.
  if (combo->currentIndex() < 0 && combo->isEditable()) combo->setEditText({});
}

void TOptionControls::ShowZoom(const QString& value) {
  QComboBox* zoom = Combo(TOption::Zoom);
  const QSignalBlocker quiet(zoom);
  zoom->clear();
  zoom->addItems(kZoomItems);
  const int index = ZoomIndex(value);
  // ZoomIndex gives -1 for an unknown value and 3 for "center"; neither fits the three items, so
  // both leave no selection.
  zoom->setCurrentIndex(index < kZoomItems.size() ? index : -1);
  FitDropDown(zoom);
}

void TOptionControls::SelectDefaults(const TProfileDefinition& definition) {
  for (int i = 0; i < kOptionCount; ++i) {
    const auto option = static_cast<TOption>(i);
    // The zoom has no list key, so it always takes its first item.
    SelectItem(option, option == TOption::Zoom ? 0 : definition.DefaultIndex(ListKey(option)));
  }
}

int TOptionControls::ChosenIndex(TOption option) const {
  const QComboBox* combo = Combo(option);
  const int index = combo->currentIndex();
  // An editable combo can keep an item index while its field shows other text; after "320x240" is
  // selected and "640x480" typed, this gives -1.
  if (index < 0 || (combo->isEditable() && combo->currentText() != combo->itemText(index))) return -1;
  return index;
}

void TOptionControls::Tell(const QString& text, const QString& caption) const {
  const TGlobalObject* global = GlobalObject();
  // Without an explicit caption, the global object's title is used, or the edition's when there is
  // no global object.
  Desktop().MessageBox(window_, text, caption.isEmpty() ? (global ? global->AppTitle() : Edition().AppTitle) : caption,
                       TMsgIcon::Information, TMsgButtons::Ok);
}

TFrameSizeCheck TOptionControls::CheckFrameSize() {
  QComboBox* combo = Combo(TOption::VideoSize);
  const QString text = combo->currentText();
  // Lower-case match, so "As Source" is accepted too.
  if (text.toLower().contains(kAsSource)) return TFrameSizeCheck::AsSource;
  // Splits at the last 'x': "1280x720" gives width "1280" and height "720".
  const qsizetype x = text.lastIndexOf(QLatin1Char('x'));
  const QString width = x < 0 ? QString() : text.left(x), height = x < 0 ? QString() : text.mid(x + 1);
  if (x < 0 || !IsInteger(width) || !IsInteger(height)) {
    Tell(InvalidMessage(TOption::VideoSize));
    // After the message, the second item is selected when the list has one.
    if (combo->count() > 1) SelectItem(TOption::VideoSize, 1);
    return TFrameSizeCheck::Invalid;
  }
  const int w = StrictInt(width.toStdString()), h = StrictInt(height.toStdString());
  // Both sides must be even and non-zero; "0x240" is corrected to "2x240".
  if (w % 2 == 0 && h % 2 == 0 && w != 0 && h != 0) return TFrameSizeCheck::Valid;
  // "321x241" gives "320x240".
  const QString corrected = QStringLiteral("%1x%2").arg(EvenSize(w)).arg(EvenSize(h));
  Tell("Frame Size must be a multiple of 2.\nThe correct value:" + corrected, "Input Error!");
  // Selects the matching item when the list has the corrected size; otherwise the size is typed
  // into the field.
  ShowText(TOption::VideoSize, corrected);
  return TFrameSizeCheck::Corrected;
}

bool TOptionControls::CheckRate(TOption option) {
  QComboBox* combo = Combo(option);
  const QString text = combo->currentText();
  // An exact match with kAsSource here, unlike the frame-size check; only the audio bit rate also
  // takes the other number texts that IsNumberText accepts.
  if (text == kAsSource || IsInteger(text) || (option == TOption::AudioBitRate && IsNumberText(text.toStdString())))
    return true;
  Tell(InvalidMessage(option));
  if (combo->count() > 1) SelectItem(option, 1);
  return false;
}

void TOptionControls::WriteIndex(TOption option, const TProfileChoices& choices) const {
  // The zoom stores only its value.
  if (option == TOption::Zoom) return;
  // The key for the video bit rate is "iVideoBitRate"; -1 is stored when the typed text is not the
  // selected item.
  choices.WriteInteger("i" + ListKey(option), ChosenIndex(option));
}

void TOptionControls::WriteValue(TOption option, const TProfileChoices& choices,
                                 const TProfileDefinition& definition) const {
  const QComboBox* combo = Combo(option);
  if (option == TOption::Zoom) {
    // No selection gives an empty ZoomValue, and nothing is stored.
    if (const QString zoom = ZoomValue(combo->currentIndex()); !zoom.isEmpty()) choices.WriteString("paraZoom", zoom);
    return;
  }
  const QString key = "para" + ListKey(option);
  if (IsTyped(option)) {
    // Typed text is stored as it stands, "as source" included.
    choices.WriteString(key, combo->currentText());
    return;
  }
  if (combo->currentIndex() < 0) return;
  const QString label = combo->currentText();
  std::optional<QString> value;
  switch (option) {
    // The frame-rate label is stored unchanged.
    case TOption::FrameRate: value = label; break;
    case TOption::VideoEncoder: value = VideoEncoderName(label); break;
    case TOption::AudioEncoder: value = AudioEncoderName(label); break;
    case TOption::Channel: value = ChannelValue(label); break;
    case TOption::Volume: value = VolumeValue(label); break;
    default: break;
  }
  if (!value) return;
  choices.WriteString(key, *value);
  // The encoder name is written first, so an error raised by CopyH264Extras leaves it stored.
  if (option == TOption::VideoEncoder && IsH264Label(label)) CopyH264Extras(definition, choices);
}

std::optional<TOption> TOptionControls::TypedOptionOf(const QObject* watched) const {
  for (int i = 0; i < kOptionCount; ++i) {
    const auto option = static_cast<TOption>(i);
    if (IsTyped(option) && (watched == Combo(option) || watched == Combo(option)->lineEdit())) return option;
  }
  return std::nullopt;
}

// Whether a typed character may reach the field; only characters are filtered, not editing or moving keys.
bool TOptionControls::FilterKey(TOption option, const QKeyEvent& key) const {
  const QString text = key.text();
  // Tab, Backtab and keys without exactly one character always pass.
  if (text.size() != 1 || key.key() == Qt::Key_Tab || key.key() == Qt::Key_Backtab) return true;
  const QChar c = text.front();
  // Control characters other than backspace pass unfiltered.
  if (!c.isPrint() && c != QLatin1Char('\b')) return true;
  const bool digit = c >= QLatin1Char('0') && c <= QLatin1Char('9');
  if (digit || c == QLatin1Char('\b')) return true;
  if (option == TOption::VideoSize) {
    // Only one lower-case 'x' is allowed in the frame size; any other character beeps without a
    // message, while the rate fields also show one.
    if (c == QLatin1Char('x') && !Combo(option)->currentText().contains(QLatin1Char('x'))) return true;
  } else {
    Tell("Please enter numerical.");
  }
  QApplication::beep();
  // The event filter returns the inverse, so a refused key is swallowed.
  return false;
}

bool TOptionControls::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress) {
    if (const auto option = TypedOptionOf(watched)) return !FilterKey(*option, static_cast<const QKeyEvent&>(*event));
  } else if (event->type() == QEvent::FocusOut && !leaving_) {
    const auto reason = static_cast<const QFocusEvent*>(event)->reason();
    // Opening the field's own list, or another window taking over, is not leaving the field.
    const auto option = TypedOptionOf(watched);
    // Reacts only when the combo itself loses the focus, not its line edit.
    if (option && watched == Combo(*option) && reason != Qt::PopupFocusReason &&
        reason != Qt::ActiveWindowFocusReason) {
      leaving_ = true;
      FieldLeft(*option);
      leaving_ = false;
    }
  }
  return QObject::eventFilter(watched, event);
}

// ---- TOptionPanel

TOptionPanel::TOptionPanel(const TOptionCombos& combos, QWidget* window, std::function<int()> formatCode)
    : TOptionControls(combos, window), formatCode_(std::move(formatCode)) {
  for (int i = 0; i < kOptionCount; ++i) {
    const auto option = static_cast<TOption>(i);
    // activated comes only from a user's choice, so the signal-blocked changes made by this code
    // are not stored again.
    connect(Combo(option), &QComboBox::activated, this, [this, option] { OptionChanged(option); });
    // The frame size is checked when the field is left; the rates on every typed change.
    if (IsRate(option))
      connect(Combo(option)->lineEdit(), &QLineEdit::textEdited, this, [this, option] { OptionChanged(option); });
  }
}

// Reads the current format code on every call, so each fetch follows the profile selected now.
TProfileDefinition TOptionPanel::Definition() const { return TProfileDefinition::Current(formatCode_()); }
TProfileChoices TOptionPanel::Choices() const { return TProfileChoices::Current(formatCode_()); }

void TOptionPanel::Guarded(const std::function<void()>& handler) {
  try {
    // Anything the handler throws is caught here, so a failing option does not stop the handlers
    // after it.
    handler();
  } catch (...) {
    ShowUncaughtError(std::current_exception());
  }
}

void TOptionPanel::FillOptionPanel() {
  const TProfileDefinition definition = Definition();
  const TProfileChoices choices = Choices();
  FillLists(definition);
  // Defaults are stored before the choices are read below, so the reads return them.
  if (definition.Exists() && !choices.Exists()) RestoreProfileDefaults();

  const QString zoom = choices.ReadString("paraZoom", "full");
  // A stored zoom of kNullList or empty leaves the zoom combo as it is.
  if (zoom != kNullList && !zoom.isEmpty()) ShowZoom(zoom);
  ShowText(TOption::VideoSize, choices.ReadString("paraVideoSize", "320x240"));
  ShowText(TOption::VideoBitRate, choices.ReadString("paraVideoBitRate", "768"));
  ShowText(TOption::SampleRate, choices.ReadString("paraSampleRate", "44100"));
  ShowText(TOption::AudioBitRate, choices.ReadString("paraAudioBitRate", "96"));
  // These five are restored by stored index, 0 when none is stored.
  for (TOption option : {TOption::FrameRate, TOption::VideoEncoder, TOption::Channel, TOption::Volume,
                         TOption::AudioEncoder})
    SelectItem(option, choices.ReadInteger("i" + ListKey(option), 0));
}

void TOptionPanel::RestoreProfileDefaults() {
  const TProfileDefinition definition = Definition();
  const TOption refilled[] = {TOption::VideoSize, TOption::VideoBitRate, TOption::AudioBitRate, TOption::SampleRate};
  for (TOption option : refilled) FillList(option, definition);
  ApplyEnabling();
  for (TOption option : refilled) {
    const QString list = definition.ListValue(ListKey(option));
    // A list the definition marks null or empty disables its combo even inside an enabled group.
    if (list == kNullList || list.isEmpty()) Combo(option)->setEnabled(false);
  }
  SelectDefaults(definition);

  // A control the profile does not offer has no default to store: its check would only complain about
  // an empty field (every audio profile's video bit rate).
  auto run = [this](TOption option, const std::function<void()>& handler) {
    // Disabled controls are skipped.
    if (Combo(option)->isEnabled()) handler();
  };
  run(TOption::VideoEncoder, [this] { OptionChanged(TOption::VideoEncoder); });
  run(TOption::VideoSize, [&] {
    // A default of "as source" passes no check and would store nothing, leaving an earlier size in force
    // while the panel shows "as source"; it is stored as shown.
    if (Combo(TOption::VideoSize)->currentText() != kAsSource) return FrameSizeLeft();
    Guarded([&] {
      // Written directly, bypassing CheckFrameSize, which returns AsSource without storing
      // anything.
      WriteIndex(TOption::VideoSize, Choices());
      WriteValue(TOption::VideoSize, Choices(), definition);
    });
  });
  for (TOption option : {TOption::FrameRate, TOption::VideoBitRate, TOption::Zoom, TOption::AudioEncoder,
                         TOption::AudioBitRate, TOption::SampleRate, TOption::Channel, TOption::Volume})
    run(option, [this, option] { OptionChanged(option); });
}

void TOptionPanel::OptionChanged(TOption option) {
  Guarded([&] {
    // A failed rate check stores nothing for this change.
    if (IsRate(option) && !CheckRate(option)) return;
    const TProfileChoices choices = Choices();
    WriteIndex(option, choices);
    WriteValue(option, choices, Definition());
  });
}

void TOptionPanel::FrameSizeLeft() {
  Guarded([&] {
    // The typed text is read before the check, which may replace it with a corrected size.
    const QString typed = Combo(TOption::VideoSize)->currentText();
    const TFrameSizeCheck check = CheckFrameSize();
    if (check == TFrameSizeCheck::AsSource || check == TFrameSizeCheck::Invalid) return;
    int index = 0;
    for (int i = 0; i < Combo(TOption::VideoSize)->count(); ++i)
      if (Combo(TOption::VideoSize)->itemText(i).compare(typed, Qt::CaseInsensitive) == 0) {
        index = i;
        break;
      }
    const TProfileChoices choices = Choices();
    choices.WriteInteger("iVideoSize", index);
    choices.WriteString("paraVideoSize", Combo(TOption::VideoSize)->currentText());
  });
}

void TOptionPanel::FieldLeft(TOption option) {
  // Of the typed fields, only the frame size acts when left; the rates are stored as they are
  // typed.
  if (option == TOption::VideoSize) FrameSizeLeft();
}

}  // namespace Profiles
