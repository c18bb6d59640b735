/*
 * Builds and wires a converter's main window. The constructor creates the transcoder and the
 * preview player and loads the edition's settings into a global object. It then lays out the tool
 * bar, the job list with the preview group, the option panel, the output group and the hidden
 * controls, and joins them through the profile list, the menus, the batch and the preview panel.
 * Every show that Qt does not start on its own reruns RunShowSteps, which restores the stored
 * output folder and profile and checks the news feed. Commands end in small methods that hand the
 * work on to the job list, the batch, the option panel, the profile list or the preview panel, and
 * closing goes through CloseQuery.
 */
#include "shell/MainWindow.h"

#include "FFPlay/CustomPlayer.h"
#include "FFTranscoder/FFTranscoder.h"
#include "Platform/Bitmap.h"
#include "Platform/Paths.h"
#include "aux/About.h"
#include "edit/CropDialog.h"
#include "edit/TrimDialog.h"
#include "edit/WaterMarkDialog.h"
#include "profiles/Catalogue.h"
#include "profiles/OptionPanel.h"
#include "jobs/Batch.h"
#include "jobs/DestinationName.h"
#include "jobs/FileInfoWindow.h"
#include "jobs/JobList.h"
#include "jobs/JobListDelegate.h"
#include "preview/PreviewPanel.h"
#include "preview/VideoPanel.h"
#include "profiles/ProfileList.h"
#include "profiles/SettingsDialog.h"
#include "shell/Desktop.h"
#include "shell/Edition.h"
#include "shell/Preferences.h"
#include "shell/Settings.h"
#include "skin/Controls.h"
#include "skin/Themes.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSlider>
#include <QStyle>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// The smallest fixed window size. RunShowSteps grows it to the size hint: a hint of 800x500 gives
// a fixed 800x522.
constexpr QSize kWindowSize(786, 522);
// Upper end of the preview volume slider's range, which starts at 0.
constexpr int kVolumeMax = 128;

// A tool-bar command button with its caption under a standard icon from the parent's style. It
// stays flat until hovered and is at least 64x47, so that captions of different lengths still line
// up. An "&" in the caption gives its Alt mnemonic.
QToolButton* ToolBarButton(QWidget* parent, const char* name, const QString& caption, QStyle::StandardPixmap icon) {
  auto* button = new QToolButton(parent);
  button->setObjectName(name);
  button->setText(caption);
  button->setIcon(parent->style()->standardIcon(icon));
  button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
  button->setAutoRaise(true);
  button->setMinimumSize(64, 47);
  return button;
}

// An icon-only preview control whose hint becomes its tool tip.
QToolButton* PreviewButton(QWidget* parent, const char* name, const QString& hint, QStyle::StandardPixmap icon) {
  auto* button = new QToolButton(parent);
  button->setObjectName(name);
  button->setToolTip(hint);
  button->setIcon(parent->style()->standardIcon(icon));
  button->setAutoRaise(true);
  return button;
}

// A grid caption aligned right, so that it sits against the field beside it.
QLabel* Caption(QWidget* parent, const QString& text) {
  auto* label = new QLabel(text, parent);
  label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  return label;
}

}  // namespace

// The transcoder is made in the initializer list because BuildJobListAndPreview hands a reference
// to it to the job list.
TfrmMain::TfrmMain(const TMainWindowOptions& options) : CCAVC(std::make_unique<TFFTranscoder>()), options_(options) {
  setObjectName("frmMain");
  FFPlayer = std::make_unique<TFFPlayer>();
  // The edition object comes first: everything after it reads the settings file it names.
  globalObject_ = std::make_unique<TGlobalObject>();
  // Empty option fields fall back to the default settings folder and to the executable's folder
  // for formats.
  globalObject_->FillFromEdition(
      options_.SettingsFolder.isEmpty() ? DefaultSettingsFolder() : options_.SettingsFolder,
      options_.FormatFolder.isEmpty() ? QString::fromStdString(ExecutableFolder()) : options_.FormatFolder);
  // Publishes the window-owned object. The destructor and CloseQuery clear it only while it still
  // points to this window's object.
  SetGlobalObject(globalObject_.get());
  // The application name, not its display name: Qt would append a display name to every window title.
  QApplication::setApplicationName(globalObject_->AppTitle());
  // The title is the app title followed by the version text; RunShowSteps recomposes it after it
  // sets a new version text.
  setWindowTitle(globalObject_->AppTitle() + globalObject_->VersionText());

  auto* central = new QWidget(this);
  auto* layout = new QVBoxLayout(central);
  layout->setContentsMargins(7, 4, 7, 7);
  layout->setSpacing(6);
  // The build order matters. The objects made below take widgets from these methods: the profile
  // list takes lst1, edt1 and imgbtn1, the batch takes the hidden Stop, Pause and Resume buttons,
  // and the preview panel takes the preview group and mmoLog.
  BuildToolBar(central, layout);
  BuildJobListAndPreview(central, layout);
  BuildOptionPanel(central, layout);
  BuildOutputGroup(central, layout);
  BuildHiddenControls(central);
  setCentralWidget(central);
  // The output-format picker is made from the read-only field, the arrow button and the hidden
  // list.
  ProfileList = new TProfileList(lst1, edt1, imgbtn1, TProfileListPolicy::MainWindow(), this);
  // A chosen profile becomes the current code and caption. The option panel reads FormatCode
  // through the getter given to it in BuildOptionPanel, so it always sees the latest value.
  connect(ProfileList, &TProfileList::ProfileChosen, this, [this](int code, const QString& caption) {
    FormatCode = code;
    FormatName = caption;
  });
  // A changed profile refills the video and audio combos.
  connect(ProfileList, &TProfileList::ProfileChanged, OptionPanel, &Profiles::TOptionPanel::FillOptionPanel);
  // The menus must exist before the theme is applied below, because that step indexes SkinActions.
  BuildMenus();
  // PreviewBitmap is still empty here; RunShowSteps makes a new one at each show.
  Batch = new TBatch(*CCAVC, *JobList, PreviewBitmap,
                     {btnAdd, btnRemove, btnClear, btnStart, btnStop, btnPause, btnResume}, this);
  // The batch can stop the preview and open the output folder through the same methods the buttons
  // use.
  Batch->OnStopPreview = [this] { PreviewStop(); };
  Batch->OnOpenOutputFolder = [this] { OpenOutputFolder(); };
  // All four transcoder events go through the CCAVC methods into the batch.
  CCAVC->OnProgress = [this](TCustomFFTranscoder* sender, TProgressInfo* info) { CCAVCProgress(sender, info); };
  CCAVC->OnPreviewBitmap = [this](TCustomFFTranscoder* sender, const TPreviewInfo& info) {
    CCAVCPreviewBitmap(sender, info);
  };
  CCAVC->OnTerminate = [this](TCustomFFTranscoder* sender, const TTerminateInfo& info) {
    CCAVCTerminate(sender, info);
  };
  CCAVC->OnCustomHook = [this](TCustomFFTranscoder* sender, PHookInfo info) { CCAVCCustomHook(sender, info); };

  // Applies the stored theme (0 when none is stored) and checks its Skin menu item.
  ApplyTheme(Settings::ReadInteger("skinIndex", 0));
  SkinActions[static_cast<size_t>(CurrentTheme())]->setChecked(true);
  // The preview panel loads the libraries on demand through LoadMediaLibraries. Its add request
  // sets PlayAfterAdd, so the add that follows starts playback when it adds a file.
  Preview = new TPreviewPanel({pan1, trcPreview, lblTime, lblPTS, imgbtnPlay, imgbtnPAuse, imgbtnStop, imgbtnSnap,
                               ckMute, trcVolume, mmoLog},
                              *FFPlayer, *JobList, [this] { return LoadMediaLibraries(); },
                              [this] {
                                PlayAfterAdd = true;
                                AddFiles();
                              },
                              this);
  // A failure here is only written to the hidden log. Construction goes on, and the preview panel
  // can retry later through its callback.
  LoadMediaLibraries();
}

TfrmMain::~TfrmMain() {
  // The component ends what still runs before the batch and the widgets it reports to go.
  Batch->Detach();
  CCAVC.reset();
  // The panel hands its handlers back to the player, which stops before the widgets it draws on go.
  delete Preview;
  FFPlayer.reset();
  // After CloseQuery, both pointers are null, so this line sets null again and does nothing more.
  if (GlobalObject() == globalObject_.get()) SetGlobalObject(nullptr);
}

void TfrmMain::BuildToolBar(QWidget* parent, QVBoxLayout* layout) {
  auto* row = new QHBoxLayout;
  row->setSpacing(2);
  btnAdd = ToolBarButton(parent, "btnAdd", "&Add", QStyle::SP_FileDialogNewFolder);
  btnRemove = ToolBarButton(parent, "btnRemove", "&Remove", QStyle::SP_TrashIcon);
  btnClear = ToolBarButton(parent, "btnClear", "&Clear", QStyle::SP_DialogResetButton);
  // Alt+E belongs to the Edit menu: a letter shared by a menu and buttons would only move the focus.
  BtnEdit = ToolBarButton(parent, "BtnEdit", "E&dit", QStyle::SP_FileDialogDetailedView);
  btnStart = ToolBarButton(parent, "btnStart", "&Start", QStyle::SP_MediaPlay);
  btnExit = ToolBarButton(parent, "btnExit", "E&xit", QStyle::SP_DialogCloseButton);
  btnSettings = ToolBarButton(parent, "btnSettings", "&Settings", QStyle::SP_FileDialogInfoView);
  // This button is built and connected but never placed in the row. The File menu's Settings item
  // reaches the same dialog.
  btnSettings->hide();
  // Six visible buttons from left to right. The stretch after them keeps them packed to the left.
  for (QToolButton* button : {btnAdd, btnRemove, btnClear, BtnEdit, btnStart, btnExit}) row->addWidget(button);
  row->addStretch(1);
  layout->addLayout(row);

  connect(btnAdd, &QToolButton::clicked, this, &TfrmMain::AddFiles);
  connect(btnRemove, &QToolButton::clicked, this, &TfrmMain::RemoveFiles);
  connect(btnClear, &QToolButton::clicked, this, &TfrmMain::ClearFiles);
  connect(BtnEdit, &QToolButton::clicked, this, &TfrmMain::ShowEditPopup);
  connect(btnStart, &QToolButton::clicked, this, &TfrmMain::StartBatch);
  // Exit closes the window, so it passes through closeEvent and its confirmation like any other
  // close.
  connect(btnExit, &QToolButton::clicked, this, &TfrmMain::close);
  connect(btnSettings, &QToolButton::clicked, this, &TfrmMain::OpenSettingsDialog);
}

void TfrmMain::BuildJobListAndPreview(QWidget* parent, QVBoxLayout* layout) {
  auto* row = new QHBoxLayout;
  lvFiles = Named<QTreeWidget>("lvFiles", parent);
  lvFiles->setRootIsDecorated(false);
  lvFiles->setSelectionBehavior(QAbstractItemView::SelectRows);
  lvFiles->setSelectionMode(QAbstractItemView::ExtendedSelection);
  lvFiles->setEditTriggers(QAbstractItemView::NoEditTriggers);
  lvFiles->setContextMenuPolicy(Qt::CustomContextMenu);
  lvFiles->setMinimumSize(495, 213);
  lvFiles->setIndentation(0);
  // The delegate is parented to the list, so it goes with it.
  lvFiles->setItemDelegate(new TJobListDelegate(lvFiles));
  // The job list wraps the tree widget and uses the transcoder and the library folder.
  JobList = new TJobList(lvFiles, *CCAVC, LibraryFolder(), this);
  // Columns are made now and again at every show.
  RecreateJobListColumns();
  row->addWidget(lvFiles, 1);

  grpbxPreview = Named<QGroupBox>("grpbxPreview", parent, "Preview");
  // 253 is the 243-pixel video panel plus the 5-pixel margins on each side.
  grpbxPreview->setFixedWidth(253);
  auto* preview = new QVBoxLayout(grpbxPreview);
  preview->setContentsMargins(5, 5, 5, 5);
  preview->setSpacing(3);
  pan1 = Named<TVideoPanel>("pan1", grpbxPreview);
  pan1->setFixedSize(243, 171);
  preview->addWidget(pan1, 0, Qt::AlignHCenter);

  trcPreview = Named<QSlider>("trcPreview", grpbxPreview, Qt::Horizontal);
  preview->addWidget(trcPreview);
  auto* times = new QHBoxLayout;
  lblTime = Named<QLabel>("lblTime", grpbxPreview, "00:00:00");
  lblPTS = Named<QLabel>("lblPTS", grpbxPreview, "00:00:00");
  times->addWidget(lblTime);
  times->addStretch(1);
  times->addWidget(lblPTS);
  preview->addLayout(times);

  auto* controls = new QHBoxLayout;
  controls->setSpacing(1);
  imgbtnPlay = PreviewButton(grpbxPreview, "imgbtnPlay", "play", QStyle::SP_MediaPlay);
  imgbtnPAuse = PreviewButton(grpbxPreview, "imgbtnPAuse", "pause", QStyle::SP_MediaPause);
  imgbtnStop = PreviewButton(grpbxPreview, "imgbtnStop", "stop", QStyle::SP_MediaStop);
  imgbtnSnap = PreviewButton(grpbxPreview, "imgbtnSnap", "capture image", QStyle::SP_DialogSaveButton);
  for (QToolButton* button : {imgbtnPlay, imgbtnPAuse, imgbtnStop, imgbtnSnap}) controls->addWidget(button);
  controls->addStretch(1);
  ckMute = Named<QCheckBox>("ckMute", grpbxPreview, "Mute");
  controls->addWidget(ckMute);
  preview->addLayout(controls);
  auto* volume = new QHBoxLayout;
  volume->addWidget(new QLabel("Volume:", grpbxPreview));
  trcVolume = Named<QSlider>("trcVolume", grpbxPreview, Qt::Horizontal);
  trcVolume->setRange(0, kVolumeMax);
  volume->addWidget(trcVolume, 1);
  preview->addLayout(volume);
  // Top alignment keeps the preview group at its natural height while the job list takes the row's
  // height.
  row->addWidget(grpbxPreview, 0, Qt::AlignTop);
  // Stretch 1 gives this row all the extra vertical space of the window.
  layout->addLayout(row, 1);

  connect(imgbtnPlay, &QToolButton::clicked, this, &TfrmMain::PreviewPlay);
  connect(imgbtnPAuse, &QToolButton::clicked, this, &TfrmMain::PreviewPause);
  connect(imgbtnStop, &QToolButton::clicked, this, &TfrmMain::PreviewStop);
  connect(imgbtnSnap, &QToolButton::clicked, this, &TfrmMain::PreviewSnapshot);
  // The tree gives the click point in viewport coordinates, so it is mapped from the viewport to
  // place the popup under the cursor.
  connect(lvFiles, &QTreeWidget::customContextMenuRequested, this,
          [this](const QPoint& at) { pmFiles->popup(lvFiles->viewport()->mapToGlobal(at)); });
  // Rows make the two Start buttons, Clear and Remove usable. Nothing in this method disables them
  // again.
  connect(JobList, &TJobList::RowsAdded, this, [this] {
    for (QWidget* command : std::initializer_list<QWidget*>{btnStart, SpeedButton1, btnClear, btnRemove})
      command->setEnabled(true);
  });
  // Emptying the list stops any preview playback, and a play request from the list goes to the
  // preview.
  connect(JobList, &TJobList::Emptied, this, &TfrmMain::PreviewStop);
  connect(JobList, &TJobList::PlayRequested, this, &TfrmMain::PreviewPlay);
}

void TfrmMain::BuildOptionPanel(QWidget* parent, QVBoxLayout* layout) {
  using Profiles::TOption;
  // Makes both option group boxes, which are written through the two out pointers, and one combo
  // per TOption, indexed by the option's value.
  const Profiles::TOptionCombos combos = Profiles::BuildOptionGroups(parent, &grpbxVideo, &grpbxAudio);
  auto combo = [&combos](TOption option) { return combos[static_cast<size_t>(option)]; };
  cmbVideoSize = combo(TOption::VideoSize);
  cmbVideoEncoder = combo(TOption::VideoEncoder);
  cmbVideoBitRate = combo(TOption::VideoBitRate);
  cmbFrameRate = combo(TOption::FrameRate);
  cmbZoom = combo(TOption::Zoom);
  cmbSamplerate = combo(TOption::SampleRate);
  cmbAudioBitRate = combo(TOption::AudioBitRate);
  cmbAudioEncoder = combo(TOption::AudioEncoder);
  cmbChannel = combo(TOption::Channel);
  cmbVolume = combo(TOption::Volume);
  // FormatCode is passed as a getter, not a value, so the panel sees later profile choices.
  OptionPanel = new Profiles::TOptionPanel(combos, this, [this] { return FormatCode; });
  auto* row = new QHBoxLayout;
  // Both groups get equal stretch, so they share the row's width evenly.
  row->addWidget(grpbxVideo, 1);
  row->addWidget(grpbxAudio, 1);
  layout->addLayout(row);
}

void TfrmMain::BuildOutputGroup(QWidget* parent, QVBoxLayout* layout) {
  // Row 0 holds the format caption, field, arrow and Default. Row 1 holds the folder caption, the
  // field spanning two columns, and Browse with Open. Column 4 holds the large Start button across
  // both rows.
  grpbxOutput = Named<QGroupBox>("grpbxOutput", parent);
  auto* grid = new QGridLayout(grpbxOutput);
  grid->setContentsMargins(6, 4, 6, 6);
  grid->setVerticalSpacing(4);

  edt1 = Named<QLineEdit>("edt1", grpbxOutput);
  edt1->setReadOnly(true);
  imgbtn1 = Named<QToolButton>("imgbtn1", grpbxOutput);
  imgbtn1->setArrowType(Qt::DownArrow);
  imgbtn1->setToolTip("Choose the output format");
  btnDefault = Named<QPushButton>("btnDefault", grpbxOutput, "Default");
  edDirectory = Named<QLineEdit>("edDirectory", grpbxOutput);
  edDirectory->setReadOnly(true);
  btnBrows = Named<QPushButton>("btnBrows", grpbxOutput, "Brows");
  btnOpen = Named<QPushButton>("btnOpen", grpbxOutput, "Open");
  SpeedButton1 = Named<QPushButton>("SpeedButton1", grpbxOutput, "&Start");
  SpeedButton1->setIcon(style()->standardIcon(QStyle::SP_MediaPlay));
  SpeedButton1->setMinimumSize(110, 54);
  SpeedButton1->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
  // Both Start buttons run one command: Alt+S is the tool bar's, so that it starts at the first press.
  SpeedButton1->setShortcut(QKeySequence());

  grid->addWidget(Caption(grpbxOutput, "Output Format:"), 0, 0);
  grid->addWidget(edt1, 0, 1);
  grid->addWidget(imgbtn1, 0, 2);
  grid->addWidget(btnDefault, 0, 3);
  grid->addWidget(Caption(grpbxOutput, "Output Directory:"), 1, 0);
  grid->addWidget(edDirectory, 1, 1, 1, 2);
  auto* folderButtons = new QHBoxLayout;
  folderButtons->addWidget(btnBrows);
  folderButtons->addWidget(btnOpen);
  grid->addLayout(folderButtons, 1, 3);
  grid->addWidget(SpeedButton1, 0, 4, 2, 1);
  // Only the field column grows when the window is wider.
  grid->setColumnStretch(1, 1);
  layout->addWidget(grpbxOutput);

  connect(btnDefault, &QPushButton::clicked, this, &TfrmMain::RestoreProfileDefaults);
  connect(btnBrows, &QPushButton::clicked, this, &TfrmMain::BrowseOutputFolder);
  connect(btnOpen, &QPushButton::clicked, this, &TfrmMain::OpenOutputFolder);
  // This is the second route to StartBatch, beside the tool bar's Start.
  connect(SpeedButton1, &QPushButton::clicked, this, &TfrmMain::StartBatch);
  // Any change of the folder field is stored at once, whatever caused it.
  connect(edDirectory, &QLineEdit::textChanged, this, [](const QString& text) { Settings::WriteString("OutPutDir", text); });
}

void TfrmMain::BuildHiddenControls(QWidget* parent) {
  lst1 = Named<QListWidget>("lst1", parent);
  // lst1 is in no layout, so this fixed geometry in central-widget coordinates is where it appears
  // when the picker shows it.
  lst1->setGeometry(98, 120, 316, 324);
  lst1->hide();

  btnStop = Named<QPushButton>("btnStop", parent, "Stop");
  btnPause = Named<QPushButton>("btnPause", parent, "Pause");
  btnResume = Named<QPushButton>("btnResume", parent, "Resume");
  mmoLog = Named<QPlainTextEdit>("mmoLog", parent);
  mmoLog->setReadOnly(true);
  imgPreview = Named<QLabel>("imgPreview", parent);
  cbOutputFormat = Named<QComboBox>("cbOutputFormat", parent);
  // These widgets exist for the objects that take them, such as the batch and the log, but they
  // stay out of every layout and are hidden.
  for (QWidget* hidden : std::initializer_list<QWidget*>{btnStop, btnPause, btnResume, mmoLog, imgPreview, cbOutputFormat})
    hidden->hide();
  // Index changes made while the window is not visible are not stored.
  connect(cbOutputFormat, &QComboBox::currentIndexChanged, this, [this](int index) {
    if (isVisible()) Settings::WriteInteger("OutPutFormat", index);
  });
}

void TfrmMain::BuildMenus() {
  mnuFile = menuBar()->addMenu("&File");
  mnuFile->addAction("&Add", this, &TfrmMain::AddFiles);
  mnuFile->addAction("&Remove", this, &TfrmMain::RemoveFiles);
  mnuFile->addAction("&Clear", this, &TfrmMain::ClearFiles);
  mnuFile->addAction("&Start", this, &TfrmMain::StartBatch);
  actSettings = mnuFile->addAction("Se&ttings", this, &TfrmMain::OpenSettingsDialog);
  mnuFile->addSeparator();
  mnuFile->addAction("&Exit", this, &TfrmMain::close);

  mnuEdit = menuBar()->addMenu("&Edit");
  // All eight Edit items are enabled or disabled together by UpdateEditMenu, using one
  // selected-row test.
  EditListActions[0] = mnuEdit->addAction("&Crop", this, &TfrmMain::CropSelected);
  EditListActions[1] = mnuEdit->addAction("&Trim", this, &TfrmMain::TrimSelected);
  actVideoEffect = EditListActions[2] = mnuEdit->addAction("&Video Effect && Water Mark", this, &TfrmMain::EffectsSelected);
  // Hidden while the menu is built; UpdateEditMenu shows it each time the Edit menu opens.
  actVideoEffect->setVisible(false);
  mnuEdit->addSeparator();
  EditListActions[3] = mnuEdit->addAction("&Check All", this, [this] { SetAllChecks(true); });
  EditListActions[4] = mnuEdit->addAction("&Uncheck All", this, [this] { SetAllChecks(false); });
  EditListActions[5] = mnuEdit->addAction("&Reverse Check", this, &TfrmMain::ReverseChecks);
  EditListActions[6] = mnuEdit->addAction("C&heck", this, [this] { SetSelectedChecks(true); });
  EditListActions[7] = mnuEdit->addAction("U&ncheck", this, [this] { SetSelectedChecks(false); });
  // Enabling is worked out on each opening, so it always matches the current selection.
  connect(mnuEdit, &QMenu::aboutToShow, this, &TfrmMain::UpdateEditMenu);

  mnuTools = menuBar()->addMenu("&Tools");
  mnuTools->addAction("&Preference", this, &TfrmMain::ShowPreferences);
  mnuSkin = mnuTools->addMenu("&Skin");
  const QStringList themes = ThemeNames();
  // One checkable item per theme. Its index is the theme index that SelectTheme and the skinIndex
  // setting use.
  for (int i = 0; i < kThemeCount; ++i) {
    QAction* item = mnuSkin->addAction(themes[i]);
    item->setCheckable(true);
    // Qt toggles a checkable item before telling us; the check mark is ours to manage.
    connect(item, &QAction::triggered, this, [this, i, item](bool checkedNow) {
      // This undoes Qt's toggle, so SelectTheme sees the earlier state. A click on the checked
      // item arrives as false and is reset to true, and SelectTheme returns at once. A click on
      // another item arrives as true, is reset to false, and SelectTheme goes on and checks it.
      item->setChecked(!checkedNow);
      SelectTheme(i);
    });
    SkinActions[static_cast<size_t>(i)] = item;
  }
  // Before the menu opens, the checks are realigned with the stored theme.
  connect(mnuSkin, &QMenu::aboutToShow, this, &TfrmMain::UpdateSkinMenu);

  mnuHelp = menuBar()->addMenu("&Help");
  mnuHelp->addAction("&Help", this, &TfrmMain::OpenHelpPage);
  mnuHelp->addSeparator();
  mnuHelp->addAction("&Web Site", this, &TfrmMain::OpenWebSite);
  mnuHelp->addAction("&Support and Contact", this, &TfrmMain::OpenSupportPage);
  mnuHelp->addAction("&About", this, &TfrmMain::ShowAbout);

  mnuRelated = menuBar()->addMenu("Related Software");
  // Opens the other edition's page in the desktop browser.
  mnuRelated->addAction(Edition().OtherEditionTitle, this, [] { Desktop().OpenUrl(Edition().OtherEditionURL); });

  // One popup serves both the list's right-click and the Edit tool button.
  pmFiles = Named<QMenu>("pmFiles", this);
  actPopupAdd = pmFiles->addAction("Add", this, &TfrmMain::AddFiles);
  // In PopupRowActions, Remove, Clear and Start take slots 4 to 6 and the row commands take slots
  // 0 to 3. The order differs from the menu, but UpdatePopupMenu sets all seven the same way.
  PopupRowActions[4] = pmFiles->addAction("Remove", this, &TfrmMain::RemoveFiles);
  PopupRowActions[5] = pmFiles->addAction("Clear", this, &TfrmMain::ClearFiles);
  PopupRowActions[6] = pmFiles->addAction("Start", this, &TfrmMain::StartBatch);
  pmFiles->addSeparator();
  PopupRowActions[0] = pmFiles->addAction("&Crop", this, &TfrmMain::CropSelected);
  PopupRowActions[1] = pmFiles->addAction("&Trim", this, &TfrmMain::TrimSelected);
  actPopupVideoEffect = PopupRowActions[2] =
      pmFiles->addAction("&Video Effect && Water Mark", this, &TfrmMain::EffectsSelected);
  actPopupVideoEffect->setVisible(false);
  PopupRowActions[3] = pmFiles->addAction("Video Infomation", this, &TfrmMain::ShowMediaInformation);
  connect(pmFiles, &QMenu::aboutToShow, this, &TfrmMain::UpdatePopupMenu);
}

void TfrmMain::RecreateJobListColumns() { TJobList::RecreateColumns(lvFiles); }

QString TfrmMain::LibraryFolder() const {
  return options_.LibraryFolder.isEmpty() ? DefaultLibraryFolder() : options_.LibraryFolder;
}

// Libraries that are already loaded return true without a reload. When a load fails, the player's
// last error goes to mmoLog and the result is false.
bool TfrmMain::LoadMediaLibraries() {
  if (FFPlayer->MediaLibrariesLoaded() || FFPlayer->LoadMediaLibraries(LibraryFolder().toStdString())) return true;
  mmoLog->appendPlainText(QString::fromStdString(FFPlayer->LastErrorMessage()));
  return false;
}

void TfrmMain::showEvent(QShowEvent* event) {
  // A window restored from minimised is not shown anew: only our own show() runs the show steps.
  if (!event->spontaneous()) RunShowSteps();
  QMainWindow::showEvent(event);
}

// Runs on every show made by the program, including the one in SelectTheme after a theme change,
// so each step must bear being repeated.
void TfrmMain::RunShowSteps() {
  setFixedSize(kWindowSize.expandedTo(sizeHint()));

  // A play request left over from before is dropped.
  Preview->Reset();
  PlayAfterAdd = false;

  // Each show makes a fresh bitmap, and the earlier one is released.
  PreviewBitmap = std::make_unique<TBitmap>();

  const int outputFormat = Settings::ReadInteger("OutPutFormat", 0);
  // A stored index outside the combo's range is ignored, and the current index is kept.
  if (outputFormat >= 0 && outputFormat < cbOutputFormat->count()) cbOutputFormat->setCurrentIndex(outputFormat);

  // Setting the text fires textChanged, which writes OutPutDir back. On a first run, this stores
  // the default folder.
  edDirectory->setText(Settings::ReadString("OutPutDir", DefaultOutputFolder()));
  PaintAsReadOnly(edDirectory);
  PaintAsReadOnly(edt1);

  // -1 means no profile has been stored.
  FormatCode = Settings::ReadInteger("FormatCode", -1);
  if (FormatCode == -1) {
    // Nothing chosen yet: the usual first profile does not exist in every edition's catalogue.
    FormatCode = FirstRunFormatCode(EditionCatalogue());
    // A first-run code of 1 is not written, so later starts take this branch again and get 1
    // again.
    if (FormatCode != 1) Settings::WriteInteger("FormatCode", FormatCode);
  }
  FormatName = Settings::ReadString("FormatName", "iPod Video MPEG-4");

  RecreateJobListColumns();

  globalObject_->SetVersionText(BuildVersionText());
  setWindowTitle(globalObject_->AppTitle() + globalObject_->VersionText());

  // Built once: a theme change shows the window again and must keep the categories the user opened.
  if (!ProfileList->IsBuilt()) {
    ProfileList->SetCurrentFormatCode(QString::number(FormatCode));
    ProfileList->BuildCatalogue();
    // On the first build, the caption the catalogue put in edt1 replaces the stored name.
    FormatName = edt1->text();
  }
  for (QWidget* field : std::initializer_list<QWidget*>{edt1, edDirectory}) PaintListFace(field);

  CloseForUpgrade = false;
  // Check reports whether an upgrade is due. The entries and the latest version go to the batch at
  // every show.
  const bool upgrade = NewsFeed.Check(this, FeedSetupFor(*globalObject_, options_.FeedURL));
  Batch->SetFeedEntries({NewsFeed.FeedEntries.begin(), NewsFeed.FeedEntries.end()}, NewsFeed.LatestVersion);
  if (upgrade) {
    // CloseQuery then closes without asking.
    CloseForUpgrade = true;
    // Not from inside the show: the window finishes appearing, then closes.
    QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
  }
}

// Unless an upgrade is pending, anything but Yes keeps the window open and releases nothing.
bool TfrmMain::CloseQuery() {
  if (!CloseForUpgrade &&
      Desktop().MessageBox(this, "Do you really want to exit?", "Warning", TMsgIcon::Question, TMsgButtons::YesNo) !=
          TMsgResult::Yes)
    return false;
  // Once the close is confirmed, the catalogue state is saved, the player is stopped, the preview
  // bitmap is freed, and the global object is unpublished and then destroyed.
  ProfileList->SaveCatalogueState();
  FFPlayer->Stop(true);
  PreviewBitmap.reset();
  if (GlobalObject() == globalObject_.get()) SetGlobalObject(nullptr);
  globalObject_.reset();
  return true;
}

void TfrmMain::closeEvent(QCloseEvent* event) {
  // The close goes ahead only when CloseQuery agrees; otherwise the event is ignored.
  if (CloseQuery())
    event->accept();
  else
    event->ignore();
}

void TfrmMain::SelectTheme(int index) {
  // An index out of range, or the theme that is already checked, changes nothing.
  if (index < 0 || index >= kThemeCount || SkinActions[static_cast<size_t>(index)]->isChecked()) return;
  // The hide and show around the theme change rerun RunShowSteps, which is why the catalogue is
  // built only once there.
  hide();
  ApplyTheme(index);
  for (int i = 0; i < kThemeCount; ++i) SkinActions[static_cast<size_t>(i)]->setChecked(i == index);
  show();
  // The choice is stored only after the window is shown again.
  Settings::WriteInteger("skinIndex", index);
}

bool TfrmMain::HasSelectedRow() const { return JobList->HasSelectedRow(); }

// The effects item becomes visible, and every Edit item follows whether a row is selected.
void TfrmMain::UpdateEditMenu() {
  actVideoEffect->setVisible(true);
  const bool enabled = HasSelectedRow();
  for (QAction* action : EditListActions) action->setEnabled(enabled);
}

void TfrmMain::UpdatePopupMenu() {
  actPopupVideoEffect->setVisible(true);
  const bool enabled = HasSelectedRow();
  for (QAction* action : PopupRowActions) action->setEnabled(enabled);
  // Add needs no selection, so it stays enabled whatever the test gives.
  actPopupAdd->setEnabled(true);
}

// Checks only the item of the stored theme, and clears the others.
void TfrmMain::UpdateSkinMenu() {
  const int index = Settings::ReadInteger("skinIndex", 0);
  for (int i = 0; i < kThemeCount; ++i) SkinActions[static_cast<size_t>(i)]->setChecked(i == index);
}

// Drops the shared popup from the Edit button's bottom-left corner.
void TfrmMain::ShowEditPopup() { pmFiles->popup(BtnEdit->mapToGlobal(BtnEdit->rect().bottomLeft())); }

void TfrmMain::SetAllChecks(bool checked) { JobList->SetAllChecks(checked); }
void TfrmMain::ReverseChecks() { JobList->ReverseChecks(); }
void TfrmMain::SetSelectedChecks(bool checked) { JobList->SetSelectedChecks(checked); }

void TfrmMain::AddFiles() {
  // The request is read and cleared before the add, so it applies to this add only, even when
  // nothing is added.
  const bool play = PlayAfterAdd;
  PlayAfterAdd = false;
  const int added = JobList->AddFiles();
  // A destination name may have fallen back to the default folder.
  const QString folder = Settings::ReadString("OutPutDir", DefaultOutputFolder());
  if (edDirectory->text() != folder) edDirectory->setText(folder);
  // Playback starts only when at least one file was added.
  if (play && added > 0) PreviewPlay();
}

void TfrmMain::RemoveFiles() { JobList->RemoveSelected(); }
void TfrmMain::ClearFiles() { JobList->Clear(); }

void TfrmMain::ShowMediaInformation() {
  // Made on first use, parented to the window, and reused. It shows the record at the selected
  // index.
  if (!frmFileInfo_) frmFileInfo_ = new TfrmFileInfo(LibraryFolder(), this);
  frmFileInfo_->Execute(JobList->Record(JobList->SelectedIndex()));
}

void TfrmMain::ShowPreferences() {
  if (!frmPreference_) frmPreference_ = new TfrmPreference(this);
  frmPreference_->Execute();
}

void TfrmMain::OpenHelpPage() { Desktop().OpenUrl(globalObject_->HelpURL()); }
void TfrmMain::OpenWebSite() { Desktop().OpenUrl(globalObject_->ProductURL()); }
void TfrmMain::OpenSupportPage() { Desktop().OpenUrl(Edition().SupportURL); }

void TfrmMain::ShowAbout() {
  if (!frmAbout_) frmAbout_ = new TfrmAbout(this);
  frmAbout_->Execute();
}

void TfrmMain::RestoreProfileDefaults() { OptionPanel->RestoreProfileDefaults(); }

void TfrmMain::OpenSettingsDialog() {
  // The list's category state is saved before the dialog opens; MakeProfileCurrent rebuilds the
  // list afterwards.
  ProfileList->SaveCatalogueState();
  if (!frmSettings_) {
    frmSettings_ = new TfrmSettings(this);
    // The connection is made together with the dialog, so it exists once however often the dialog
    // is opened.
    connect(frmSettings_, &TfrmSettings::ProfileConfirmed, this, &TfrmMain::MakeProfileCurrent);
  }
  frmSettings_->Execute();
}

void TfrmMain::MakeProfileCurrent(int formatCode, const QString& caption) {
  // The caption is kept so the code can tell whether selecting the profile changed the field.
  const QString shown = edt1->text();
  ProfileList->SelectProfile(formatCode, caption);
  // The list shows the categories as the dialog left them.
  ProfileList->BuildCatalogue();
  // The same caption fires no change of the field, yet the profile's choices have just changed.
  if (edt1->text() == shown) OptionPanel->FillOptionPanel();
}

void TfrmMain::BrowseOutputFolder() {
  // A cancelled choice (empty) or the folder already shown does nothing.
  const QString folder = Desktop().ChooseFolder(this);
  if (folder.isEmpty() || folder == edDirectory->text()) return;
  Settings::WriteString("OutPutDir", folder);
  // setText also fires the textChanged handler, which writes the same folder again.
  edDirectory->setText(folder);
}

void TfrmMain::OpenOutputFolder() {
  // The folder opened is the stored one, not the field's text.
  const QString folder = Settings::ReadString("OutPutDir", DefaultOutputFolder());
  // An empty field, or one of at most two characters, opens nothing.
  if (edDirectory->text().size() <= 2) return;
  // On a first run the default folder does not exist yet; opening nothing would look like a dead button.
  QString reason;
  // On failure, the message joins the folder with the reason that CreateFolder gave.
  if (!CreateFolder(folder, &reason)) {
    Desktop().MessageBox(this, "Cannot create output directory:" + folder + "." + reason, "Warning", TMsgIcon::Warning,
                         TMsgButtons::Ok);
    return;
  }
  // Opens the folder in the desktop file manager.
  Desktop().OpenFolder(folder, false);
}

// Commands whose work comes with the job list, the catalogue, the option panel, the batch, the preview
// player and the edit dialogs. Each is the one place its menu items and buttons lead to.
void TfrmMain::CropSelected() {
  // Playback stops before the dialog opens.
  PreviewStop();
  // A new dialog each time: nothing of the previous row's preview carries over.
  TfrmCrop dialog(*JobList, LibraryFolder(), this);
  // The dialog lives on the stack, so it is destroyed when this method returns.
  dialog.Execute();
}
void TfrmMain::TrimSelected() {
  PreviewStop();
  // Made on first use and kept, so it keeps its state between uses.
  if (!frmTrim_) frmTrim_ = new TfrmTrim(LibraryFolder(), *JobList, this);
  frmTrim_->Execute();
}

void TfrmMain::EffectsSelected() {
  PreviewStop();
  // A fresh dialog each time: nothing of the last job's choices lingers in its controls.
  delete frmWaterMark_;
  frmWaterMark_ = new TfrmWaterMark(LibraryFolder(), *JobList, this);
  frmWaterMark_->Execute();
}

void TfrmMain::ShowProfileList() { ProfileList->ButtonClicked(); }
void TfrmMain::PreviewPlay() { Preview->Play(); }
void TfrmMain::PreviewPause() { Preview->Pause(); }
void TfrmMain::PreviewStop() { Preview->Stop(); }
void TfrmMain::PreviewSnapshot() { Preview->Snapshot(); }

void TfrmMain::StartBatch() {
  // The option panel is called before the batch starts.
  OptionPanel->FrameSizeLeft();
  Batch->Start();
}

// Each handler passes the event on to the batch; pointer arguments are dereferenced, so they must
// not be null.
void TfrmMain::CCAVCProgress(TCustomFFTranscoder*, TProgressInfo* info) { Batch->Progress(*info); }
void TfrmMain::CCAVCPreviewBitmap(TCustomFFTranscoder*, const TPreviewInfo& info) { Batch->PreviewBitmap(info); }
void TfrmMain::CCAVCTerminate(TCustomFFTranscoder*, const TTerminateInfo& info) { Batch->Terminate(info); }
void TfrmMain::CCAVCCustomHook(TCustomFFTranscoder*, THookInfo* info) { Batch->CustomHook(*info); }

// Joins the executable's folder with "LibAV".
QString DefaultLibraryFolder() { return QString::fromStdString(JoinPath(ExecutableFolder(), "LibAV")); }
