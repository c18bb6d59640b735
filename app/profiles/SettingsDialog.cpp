/*
 * Builds the settings dialog: a read-only profile field with its own drop-down picker, the video
 * and audio option groups, and the Default, Ok and Cancel buttons. Each show reads the stored
 * format code, builds the picker's catalogue and fills the options from that profile's definition
 * and stored choices. Picking a profile, through ProfileChosen, changes only the dialog's
 * FormatCode and FormatName and refills the options. Only Confirm writes anything: it checks the
 * typed fields first, then stores the choices, the catalogue's collapsed states and the profile,
 * and emits ProfileConfirmed before accepting.
 */
#include "profiles/SettingsDialog.h"

#include "profiles/Catalogue.h"
#include "profiles/LabelTables.h"
#include "profiles/ProfileList.h"
#include "shell/ErrorDisplay.h"
#include "shell/Settings.h"
#include "skin/Controls.h"

#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <iterator>

using Profiles::TOption;

namespace {

constexpr QSize kDialogSize(475, 370);

// The dialog checks a typed field when it is left and hands the focus back after a message; it stores
// nothing before "&Ok".
class TDialogOptions : public Profiles::TOptionControls {
public:
  using TOptionControls::TOptionControls;

  // The check of one typed field, with its message; false when the field must be visited again.
  bool Check(TOption option) {
    // Any option other than the video size is checked as a rate.
    if (option != TOption::VideoSize) return CheckRate(option);
    const Profiles::TFrameSizeCheck check = CheckFrameSize();
    // A corrected frame size fails as well as an invalid one, so the field is visited again after
    // its message.
    return check != Profiles::TFrameSizeCheck::Invalid && check != Profiles::TFrameSizeCheck::Corrected;
  }
  // The single shot is tied to the combo as its context, so it is dropped if the combo is
  // destroyed before it fires.
  void Revisit(TOption option) {
    // The focus is still moving away while the field is being left; it comes back once that is over.
    QTimer::singleShot(0, Combo(option), [combo = Combo(option)] { combo->setFocus(Qt::OtherFocusReason); });
  }

protected:
  // Runs as a typed field is left; a field whose check fails gets the focus back.
  void FieldLeft(TOption option) override {
    if (!Check(option)) Revisit(option);
  }
};

}  // namespace

TfrmSettings::TfrmSettings(QWidget* parent) : QDialog(parent) {
  setObjectName("frmSettings");
  setWindowTitle("Settings");
  auto* layout = new QVBoxLayout(this);

  auto* profileRow = new QHBoxLayout;
  profileRow->addWidget(new QLabel("Output Format:", this));
  edt1 = Named<QLineEdit>("edt1", this);
  edt1->setReadOnly(true);
  imgbtn1 = Named<QToolButton>("imgbtn1", this);
  imgbtn1->setArrowType(Qt::DownArrow);
  profileRow->addWidget(edt1, 1);
  profileRow->addWidget(imgbtn1);
  layout->addLayout(profileRow);

  // The group boxes are created through the two out pointers, so they exist before they are added
  // to the layout.
  const Profiles::TOptionCombos combos = Profiles::BuildOptionGroups(this, &grpbxVideo, &grpbxAudio);
  layout->addWidget(grpbxVideo);
  layout->addWidget(grpbxAudio);
  layout->addStretch(1);
  // TDialogOptions adds the check on leaving a field; CheckTypedFields relies on Options being of
  // this type.
  Options = new TDialogOptions(combos, this);

  auto* buttons = new QHBoxLayout;
  btnDefault = Named<QPushButton>("btnDefault", this, "&Default");
  btnOk = Named<QPushButton>("btnOk", this, "&Ok");
  btnCancel = Named<QPushButton>("btnCancel", this, "&Cancel");
  buttons->addWidget(btnDefault);
  buttons->addStretch(1);
  buttons->addWidget(btnOk);
  buttons->addWidget(btnCancel);
  layout->addLayout(buttons);
  btnOk->setDefault(true);

  // The list drops down over the option groups when open, outside the layout.
  lst1 = Named<QListWidget>("lst1", this);
  // Hidden until the picker opens it; it is placed over the dialog rather than laid out.
  lst1->hide();
  // The dialog's policy keeps the choice unstored until Ok, opens the list downward and caps it at
  // 247 pixels.
  ProfileList = new TProfileList(lst1, edt1, imgbtn1, TProfileListPolicy::SettingsDialog(), this);
  // A chosen profile only replaces the dialog's own code and caption and refills the options;
  // nothing is written here.
  connect(ProfileList, &TProfileList::ProfileChosen, this, [this](int code, const QString& caption) {
    FormatCode = code;
    FormatName = caption;
    ShowProfile();
  });

  connect(btnDefault, &QPushButton::clicked, this, &TfrmSettings::RestoreDefaults);
  connect(btnOk, &QPushButton::clicked, this, &TfrmSettings::Confirm);
  // Cancel stores nothing.
  connect(btnCancel, &QPushButton::clicked, this, &TfrmSettings::reject);
}

void TfrmSettings::Execute() {
  PrepareShow();
  exec();
}

void TfrmSettings::PrepareShow() {
  // At least kDialogSize, grown to the size hint when the contents need more room.
  resize(kDialogSize.expandedTo(sizeHint()));
  PaintAsReadOnly(edt1);
  // The code goes into the picker before BuildCatalogue, and FormatName is read back afterwards
  // because the build sets the current caption.
  FormatCode = Settings::ReadInteger("FormatCode", 1);
  ProfileList->SetCurrentFormatCode(QString::number(FormatCode));
  ProfileList->BuildCatalogue();
  FormatName = ProfileList->CurrentCaption();
  ShowProfile();
}

void TfrmSettings::ChooseProfile(int formatCode) {
  // The caption comes from the edition catalogue; SelectProfile sends ProfileChosen, which the
  // constructor's connection turns into a refill.
  ProfileList->SelectProfile(formatCode, ProfileCaption(EditionCatalogue(), formatCode));
}

// Refills every list from the profile's definition, then selects each option's stored item index,
// read under "i" plus the option's key.
void TfrmSettings::ShowProfile() {
  const auto definition = Profiles::TProfileDefinition::Current(FormatCode);
  const auto choices = Profiles::TProfileChoices::Current(FormatCode);
  Options->FillLists(definition);
  // A profile nobody has chosen for yet is shown with its definition's defaults, which "&Ok" then stores.
  const bool fresh = !choices.Exists();
  struct TTyped {
    TOption Option;
    const char* Fallback;
  };
  // Texts shown for the five typed options when the profile has no stored text for them.
  static const TTyped kTyped[] = {{TOption::VideoSize, "320x240"}, {TOption::VideoBitRate, "800"},
                                  {TOption::FrameRate, "25"},      {TOption::SampleRate, "44100"},
                                  {TOption::AudioBitRate, "96"}};
  for (int i = 0; i < Profiles::kOptionCount; ++i) {
    const auto option = static_cast<TOption>(i);
    if (option == TOption::Zoom) continue;
    const QString key = Profiles::TOptionControls::ListKey(option);
    // A fresh profile falls back to the definition's default index; a profile with choices but
    // without this key falls back to 0.
    const int index = choices.ReadInteger("i" + key, fresh ? definition.DefaultIndex(key) : 0);
    const auto typed =
        std::find_if(std::begin(kTyped), std::end(kTyped), [option](const TTyped& t) { return t.Option == option; });
    // A typed field whose index selects nothing (typed text, or a list too short) shows the stored text.
    if (typed != std::end(kTyped) && (index < 0 || index >= Options->Combo(option)->count()))
      Options->ShowText(option, choices.ReadString("para" + key, typed->Fallback));
    else
      Options->SelectItem(option, index);
  }
  // Zoom is stored as text, default "full"; any index above 2 is passed on as -1.
  const int zoom = Profiles::ZoomIndex(choices.ReadString("paraZoom", "full"));
  Options->SelectItem(TOption::Zoom, zoom <= 2 ? zoom : -1);
}

void TfrmSettings::RestoreDefaults() {
  // Only the items are reselected; the lists and the stored choices stay as they are.
  Options->SelectDefaults(Profiles::TProfileDefinition::Current(FormatCode));
}

bool TfrmSettings::CheckTypedFields() {
  auto* options = static_cast<TDialogOptions*>(Options);
  // Only enabled fields among these four are checked; the first one that fails gets the focus back
  // and Ok goes no further.
  for (TOption option : {TOption::VideoSize, TOption::VideoBitRate, TOption::SampleRate, TOption::AudioBitRate})
    if (Options->Combo(option)->isEnabled() && !options->Check(option)) {
      options->Revisit(option);
      return false;
    }
  return true;
}

void TfrmSettings::Confirm() {
  // A field still holding text its check refuses is not stored; the user is sent back to it.
  if (!CheckTypedFields()) return;
  try {
    // Order of writes: the description, the item indices of nine options, the values of ten (Zoom
    // only here), the catalogue state, then the format name and code.
    const auto definition = Profiles::TProfileDefinition::Current(FormatCode);
    const auto choices = Profiles::TProfileChoices::Current(FormatCode);
    choices.WriteString("Description", FormatName);
    for (TOption option : {TOption::VideoSize, TOption::VideoBitRate, TOption::VideoEncoder, TOption::FrameRate,
                           TOption::SampleRate, TOption::AudioBitRate, TOption::Channel, TOption::Volume,
                           TOption::AudioEncoder})
      Options->WriteIndex(option, choices);
    for (TOption option : {TOption::VideoSize, TOption::VideoBitRate, TOption::FrameRate, TOption::Zoom,
                           TOption::VideoEncoder, TOption::SampleRate, TOption::AudioBitRate, TOption::Channel,
                           TOption::Volume, TOption::AudioEncoder})
      Options->WriteValue(option, choices, definition);
    ProfileList->SaveCatalogueState();
    Settings::WriteString("FormatName", FormatName);
    Settings::WriteInteger("FormatCode", FormatCode);
  } catch (...) {
    ShowUncaughtError(std::current_exception());
    return;
  }
  // Sent only after every write succeeded, before accept closes the dialog.
  emit ProfileConfirmed(FormatCode, FormatName);
  accept();
}
