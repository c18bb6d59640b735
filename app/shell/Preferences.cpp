/*
 * Builds and runs the preferences dialog, which edits the snapshot folder, the snapshot sizes and
 * formats, the JPEG quality and the work priority, all kept in Settings. The constructor only
 * builds the widgets and wires their signals. Before every modal show, Execute calls PrepareShow,
 * which loads each control from the stored values, so edits left by a cancelled show are gone the
 * next time. DefaultClick only resets the controls, and OkClick writes every control back before
 * accepting. BrowsClick is the exception: it stores the chosen folder at once.
 */
#include "shell/Preferences.h"

#include "shell/Desktop.h"
#include "shell/Settings.h"
#include "skin/Controls.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QSpinBox>
#include <QVBoxLayout>

namespace {
// The size asked for at each show; PrepareShow enlarges it to the layout's minimum size hint where
// that is larger, so a hint of 500x300 gives 500x390.
const QSize kSize(480, 390);
constexpr int kMinQuality = 1;
constexpr int kMaxQuality = 100;
constexpr int kDefaultQuality = 20;
constexpr int kNormalPriority = 1;

const char* const kQualityHint =
    "Use Compression Quality to set the compression quality of the \n"
    "JPEG image when writing out a snapshot jpeg image. Higher compression \n"
    "results in a poorer picture quality, but a smaller file size. \n"
    "\n"
    " The higher the Compression Quality value (up to a maximum of 100), \n"
    "the better the image quality, but the larger the file size. \n"
    "The lower the Compression Quality value (to a minimum of 1),\n"
    " the smaller the resulting file size, but at the expense of picture quality.";

// A key that is absent reads as 1, so a fresh settings file shows the box checked; any stored
// value other than 1 reads as unchecked.
bool Flag(const QString& key) { return Settings::ReadInteger(key, 1) == 1; }
}  // namespace

TfrmPreference::TfrmPreference(QWidget* parent) : QDialog(parent) {
  setObjectName("frmPreference");
  setWindowTitle("Preference");

  grpSnapshot = Named<QGroupBox>("grpSnapshot", this, "Snapshot");
  edtSnapDirectory = Named<QLineEdit>("edtSnapDirectory", grpSnapshot);
  // The folder changes only through Browse or Default, never by typing.
  edtSnapDirectory->setReadOnly(true);
  // Alt+O is "&Ok"'s: a letter two buttons share only moves the focus between them.
  btnOpen = Named<QPushButton>("btnOpen", grpSnapshot, "O&pen");
  btnBrows = Named<QPushButton>("btnBrows", grpSnapshot, "&Brows");
  ckFullSize = Named<QCheckBox>("ckFullSize", grpSnapshot, "Full Size");
  ckSmallSize = Named<QCheckBox>("ckSmallSize", grpSnapshot, "Small Size");
  ckBmp = Named<QCheckBox>("ckBmp", grpSnapshot, "BMP");
  ckJpg = Named<QCheckBox>("ckJpg", grpSnapshot, "JPG");
  spedCmp = Named<QSpinBox>("spedCmp", grpSnapshot);
  spedCmp->setRange(kMinQuality, kMaxQuality);
  spedCmp->setToolTip(kQualityHint);
  trcCmp = Named<QSlider>("trcCmp", grpSnapshot, Qt::Horizontal);
  trcCmp->setRange(kMinQuality, kMaxQuality);
  trcCmp->setPageStep(10);
  lblCmpNote = Named<QLabel>("lblCmpNote", grpSnapshot, "(The higher the value, the better the image quality.)");

  auto* folderLabel = new QLabel("Snapshot folder:", grpSnapshot);
  folderLabel->setBuddy(edtSnapDirectory);
  auto* folderRow = new QHBoxLayout;
  folderRow->addWidget(edtSnapDirectory, 1);
  folderRow->addWidget(btnOpen);
  folderRow->addWidget(btnBrows);
  auto* folder = new QVBoxLayout;
  folder->setSpacing(3);
  folder->addWidget(folderLabel);
  folder->addLayout(folderRow);
  auto* qualityLabel = new QLabel("Jpg Compression Quality:", grpSnapshot);
  qualityLabel->setBuddy(spedCmp);
  auto* qualityRow = new QHBoxLayout;
  qualityRow->addWidget(spedCmp);
  qualityRow->addWidget(trcCmp, 1);

  // The folder gets a row of its own: paths are long and the labels' column would squeeze it. The boxes of
  // the size and format rows share columns so they line up.
  auto* grid = new QGridLayout(grpSnapshot);
  grid->setVerticalSpacing(8);
  grid->addLayout(folder, 0, 0, 1, 4);
  grid->addWidget(new QLabel("Snapshot size:", grpSnapshot), 1, 0);
  grid->addWidget(ckFullSize, 1, 1);
  grid->addWidget(ckSmallSize, 1, 2);
  grid->addWidget(new QLabel("Snapshot format:", grpSnapshot), 2, 0);
  grid->addWidget(ckBmp, 2, 1);
  grid->addWidget(ckJpg, 2, 2);
  grid->addWidget(qualityLabel, 3, 0);
  grid->addLayout(qualityRow, 3, 1, 1, 3);
  // Spanning every column keeps the dialog at its intended width; right-aligned it still sits under the slider.
  grid->addWidget(lblCmpNote, 4, 0, 1, 4, Qt::AlignRight);
  // Only the spanning rows reach column 3, so it takes all the spare width and the check boxes
  // stay next to their labels.
  grid->setColumnStretch(3, 1);

  rdGrpPriority = Named<QGroupBox>("rdGrpPriority", this, "Work priority");
  priorityChoices = new QButtonGroup(this);
  auto* priorityRow = new QHBoxLayout(rdGrpPriority);
  const char* const names[] = {"rbIdle", "rbNormal", "rbLower", "rbLowest"};
  const char* const captions[] = {"Idle", "Normal", "Lower", "Lowest"};
  // The button ids are the array positions, which are the numbers Priority returns and that
  // SetPriority and the priority setting use.
  for (int id = 0; id < 4; ++id) {
    auto* choice = new QRadioButton(captions[id], rdGrpPriority);
    choice->setObjectName(names[id]);
    priorityChoices->addButton(choice, id);
    priorityRow->addWidget(choice, 1);
  }

  btnOk = Named<QPushButton>("btnOk", this, "&Ok");
  btnOk->setDefault(true);
  btnCancel = Named<QPushButton>("btnCancel", this, "&Cancel");
  btnDefault = Named<QPushButton>("btnDefault", this, "&Default");
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(btnDefault);
  buttons->addStretch(1);
  buttons->addWidget(btnOk);
  buttons->addWidget(btnCancel);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(grpSnapshot);
  layout->addWidget(rdGrpPriority);
  layout->addStretch(1);
  layout->addLayout(buttons);

  // These pairs listen to clicked, which only user action emits, so the setChecked calls in
  // PrepareShow and DefaultClick may still leave both boxes of a pair unchecked.
  connect(ckFullSize, &QCheckBox::clicked, this, [this] { KeepOneChecked(ckFullSize, ckSmallSize); });
  connect(ckSmallSize, &QCheckBox::clicked, this, [this] { KeepOneChecked(ckSmallSize, ckFullSize); });
  connect(ckBmp, &QCheckBox::clicked, this, [this] { KeepOneChecked(ckBmp, ckJpg); });
  connect(ckJpg, &QCheckBox::clicked, this, [this] { KeepOneChecked(ckJpg, ckBmp); });
  // Unlike clicked, toggled also fires on setChecked, so DefaultClick's unchecking of JPG disables
  // the quality controls as well.
  connect(ckJpg, &QCheckBox::toggled, this, &TfrmPreference::EnableQuality);
  // The two mirror each other without looping: setting the value a widget already has emits no
  // valueChanged, so the echo stops after one round.
  connect(trcCmp, &QSlider::valueChanged, spedCmp, &QSpinBox::setValue);
  connect(spedCmp, &QSpinBox::valueChanged, trcCmp, &QSlider::setValue);
  connect(btnOpen, &QPushButton::clicked, this, &TfrmPreference::OpenClick);
  connect(btnBrows, &QPushButton::clicked, this, &TfrmPreference::BrowsClick);
  connect(btnDefault, &QPushButton::clicked, this, &TfrmPreference::DefaultClick);
  connect(btnOk, &QPushButton::clicked, this, &TfrmPreference::OkClick);
  connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

void TfrmPreference::Execute() {
  PrepareShow();
  exec();
}

void TfrmPreference::PrepareShow() {
  resize(kSize.expandedTo(minimumSizeHint()));
  spedCmp->setRange(kMinQuality, kMaxQuality);
  trcCmp->setRange(kMinQuality, kMaxQuality);

  ShowFolder(Settings::ReadString("SnapOutPutDir", DefaultOutputFolder()));
  // The read-only look follows the theme in force at this show.
  PaintAsReadOnly(edtSnapDirectory);

  ckFullSize->setChecked(Flag("snapFullSize"));
  ckSmallSize->setChecked(Flag("snapSmallSize"));
  ckBmp->setChecked(Flag("snapBmp"));
  ckJpg->setChecked(Flag("snapJpg"));
  // Called directly because setChecked emits toggled only when the state changes, so a JPG box
  // that keeps its state would leave the quality controls as the previous show left them.
  EnableQuality();
  SetQuality(Settings::ReadInteger("jpgCmp", 30));
  SetPriority(Settings::ReadInteger("priority", kNormalPriority));
}

int TfrmPreference::Priority() const { return priorityChoices->checkedId(); }

void TfrmPreference::SetPriority(int priority) {
  // An id in 0..3 checks that button, and the exclusive group clears the one checked before.
  if (QAbstractButton* choice = priorityChoices->button(priority)) {
    choice->setChecked(true);
    return;
  }
  // An exclusive group refuses to uncheck its last checked button.
  priorityChoices->setExclusive(false);
  for (QAbstractButton* choice : priorityChoices->buttons()) choice->setChecked(false);
  priorityChoices->setExclusive(true);
}

void TfrmPreference::ShowFolder(const QString& folder) {
  edtSnapDirectory->setText(folder);
  // A path too long for the field shows from its beginning, like every other text field.
  edtSnapDirectory->home(false);
}

void TfrmPreference::SetQuality(int quality) {
  spedCmp->setValue(quality);
  // The slider takes the spin box's value after the spin box has clamped it to 1..100:
  // SetQuality(150) leaves both at 100, even when the spin box already held 100 and so emitted no
  // valueChanged to move the slider.
  trcCmp->setValue(spedCmp->value());
}

void TfrmPreference::EnableQuality() {
  spedCmp->setEnabled(ckJpg->isChecked());
  trcCmp->setEnabled(ckJpg->isChecked());
}

void TfrmPreference::KeepOneChecked(QCheckBox* clicked, QCheckBox* other) {
  // Only the clicked box is re-checked: unchecking Full Size while Small Size is unchecked puts
  // Full Size's check back, and checking either box never changes the other.
  if (!clicked->isChecked() && !other->isChecked()) clicked->setChecked(true);
}

void TfrmPreference::OpenClick() {
  // The stored folder is opened, not the field: after "&Default" the two differ until "&Ok".
  const QString folder = Settings::ReadString("SnapOutPutDir", DefaultOutputFolder());
  if (edtSnapDirectory->text().length() > 2) Desktop().OpenFolder(folder, true);
}

void TfrmPreference::BrowsClick() {
  const QString folder = Desktop().ChooseFolder(this);
  // An empty result counts as no choice, and the folder already shown is not stored again.
  if (folder.isEmpty() || folder == edtSnapDirectory->text()) return;
  // The folder is stored at once rather than on Ok, so it stays even if the dialog is then
  // cancelled, and Open opens it straight away.
  Settings::WriteString("SnapOutPutDir", folder);
  ShowFolder(folder);
}

void TfrmPreference::DefaultClick() {
  // Only the controls change here; nothing reaches the settings until Ok.
  ShowFolder(DefaultOutputFolder());
  ckBmp->setChecked(true);
  ckJpg->setChecked(false);
  ckFullSize->setChecked(true);
  ckSmallSize->setChecked(false);
  SetPriority(kNormalPriority);
  SetQuality(kDefaultQuality);
}

void TfrmPreference::OkClick() {
  // An empty field stores the default folder instead.
  const QString folder = edtSnapDirectory->text();
  // The snapshot code reads the key case-insensitively; this spelling is the one existing files carry.
  Settings::WriteString("snapOutPutDir", folder.isEmpty() ? DefaultOutputFolder() : folder);
  Settings::WriteInteger("snapBmp", ckBmp->isChecked() ? 1 : 0);
  Settings::WriteInteger("snapJpg", ckJpg->isChecked() ? 1 : 0);
  Settings::WriteInteger("snapFullSize", ckFullSize->isChecked() ? 1 : 0);
  Settings::WriteInteger("snapSmallSize", ckSmallSize->isChecked() ? 1 : 0);
  if (spedCmp->value() > 0) Settings::WriteInteger("jpgCmp", spedCmp->value());
  // Stores -1 when no priority button is checked, as happens after a stored value outside 0..3.
  Settings::WriteInteger("priority", Priority());
  accept();
}
