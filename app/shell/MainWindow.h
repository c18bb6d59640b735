#pragma once
#include "aux/NewsFeed.h"

#include <QMainWindow>
#include <QString>
#include <QStringList>

#include <initializer_list>
#include <utility>

#include <array>
#include <memory>

class QAction;
class QCheckBox;
class QComboBox;
class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QSlider;
class QToolButton;
class QTreeWidget;
class TBatch;
class TBitmap;
class TCustomFFTranscoder;
class TFFPlayer;
class TFFTranscoder;
class TGlobalObject;
struct THookInfo;
class TJobList;
class TPreviewPanel;
class TVideoPanel;
class TProfileList;
class TfrmAbout;
class TfrmFileInfo;
class TfrmPreference;
class TfrmSettings;
class TfrmTrim;
class TfrmWaterMark;
namespace Profiles {
class TOptionPanel;
}
struct TPreviewInfo;
struct TProgressInfo;
struct TTerminateInfo;

// Where the main window finds its files; empty fields take the program's own folders.
struct TMainWindowOptions {
  QString SettingsFolder;  // default: beside the executable, or ~/.config/kelvo when that is not writable
  QString FormatFolder;    // default: the executable's folder
  QString LibraryFolder;   // default: the folder "LibAV" beside the executable
  QString FeedURL;         // default: the edition's feed
};

// The main window: the job list, the preview, the option panel and the output group, the menus and the
// routing of every command.
class TfrmMain : public QMainWindow {
  Q_OBJECT
public:
  explicit TfrmMain(const TMainWindowOptions& options = {});
  ~TfrmMain() override;

  // Tool bar.
  QToolButton *btnAdd, *btnRemove, *btnClear, *BtnEdit, *btnStart, *btnExit, *btnSettings;
  // Job list.
  QTreeWidget* lvFiles;
  TJobList* JobList;
  // Preview group.
  QGroupBox* grpbxPreview;
  TVideoPanel* pan1;
  QSlider* trcPreview;
  QLabel *lblTime, *lblPTS;
  QToolButton *imgbtnPlay, *imgbtnPAuse, *imgbtnStop, *imgbtnSnap;
  QCheckBox* ckMute;
  QSlider* trcVolume;
  // Option panel.
  QGroupBox *grpbxVideo, *grpbxAudio;
  QComboBox *cmbVideoSize, *cmbVideoEncoder, *cmbVideoBitRate, *cmbFrameRate, *cmbZoom;
  QComboBox *cmbSamplerate, *cmbAudioBitRate, *cmbAudioEncoder, *cmbChannel, *cmbVolume;
  Profiles::TOptionPanel* OptionPanel;
  // Output group.
  QGroupBox* grpbxOutput;
  QLineEdit *edt1, *edDirectory;
  QToolButton* imgbtn1;
  QPushButton *btnDefault, *btnBrows, *btnOpen, *SpeedButton1;
  // Profile drop-down, shown over the window when the output format is chosen.
  QListWidget* lst1;
  TProfileList* ProfileList;  // the picker made of edt1, imgbtn1 and lst1
  // Hidden in normal use.
  QPushButton *btnStop, *btnPause, *btnResume;
  QPlainTextEdit* mmoLog;
  QLabel* imgPreview;
  QComboBox* cbOutputFormat;
  // Menus.
  QMenu *mnuFile, *mnuEdit, *mnuTools, *mnuSkin, *mnuHelp, *mnuRelated, *pmFiles;
  QAction *actSettings, *actVideoEffect, *actPopupVideoEffect;
  std::array<QAction*, 8> EditListActions;   // Crop, Trim, Effects, Check All … Uncheck
  std::array<QAction*, 7> PopupRowActions;   // Crop, Trim, Effects, Information, Remove, Clear, Start
  QAction* actPopupAdd;
  std::array<QAction*, 7> SkinActions;

  // The current output profile.
  int FormatCode = 1;
  QString FormatName;
  // Set just before closing to install a new version: the close query then closes without asking.
  bool CloseForUpgrade = false;
  // A pending request to play the first file after the next add.
  bool PlayAfterAdd = false;
  // The conversion's preview picture, drawn by the progress window.
  std::unique_ptr<TBitmap> PreviewBitmap;
  // The news entries and the newest published version, read at every show.
  TNewsFeed NewsFeed;
  // The transcoding component: opens the files of an add, runs the batch.
  std::unique_ptr<TFFTranscoder> CCAVC;
  TBatch* Batch;  // the batch's dialogue with CCAVC

  // The component's events, handed to the batch.
  void CCAVCProgress(TCustomFFTranscoder* sender, TProgressInfo* info);
  void CCAVCPreviewBitmap(TCustomFFTranscoder* sender, const TPreviewInfo& info);
  void CCAVCTerminate(TCustomFFTranscoder* sender, const TTerminateInfo& info);
  void CCAVCCustomHook(TCustomFFTranscoder* sender, THookInfo* info);
  // The preview's player and the panel that drives it.
  std::unique_ptr<TFFPlayer> FFPlayer;
  TPreviewPanel* Preview = nullptr;

  // Loads the player's libraries when they are not loaded; a failure's text goes to mmoLog.
  bool LoadMediaLibraries();
  // Asks whether the window may close and, when it may, lets go of what the window owns.
  bool CloseQuery();
  // A Skin menu item: a theme other than the checked one is applied and stored.
  void SelectTheme(int index);
  // Menu enabling, computed each time a menu opens.
  void UpdateEditMenu();
  void UpdatePopupMenu();
  void UpdateSkinMenu();

  // Commands. Each command of the menus, tool bar and buttons runs exactly one of these.
  void AddFiles();
  void RemoveFiles();
  void ClearFiles();
  void StartBatch();
  void OpenSettingsDialog();
  void ShowEditPopup();
  void CropSelected();
  void TrimSelected();
  void EffectsSelected();
  void ShowMediaInformation();
  void SetAllChecks(bool checked);
  void ReverseChecks();
  void SetSelectedChecks(bool checked);
  void ShowPreferences();
  void OpenHelpPage();
  void OpenWebSite();
  void OpenSupportPage();
  void ShowAbout();
  void RestoreProfileDefaults();
  // Makes a profile confirmed elsewhere (the settings dialog) the current one and shows its choices.
  void MakeProfileCurrent(int formatCode, const QString& caption);
  void ShowProfileList();
  void BrowseOutputFolder();
  void OpenOutputFolder();
  void PreviewPlay();
  void PreviewPause();
  void PreviewStop();
  void PreviewSnapshot();

protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

private:
  void BuildToolBar(QWidget* parent, class QVBoxLayout* layout);
  void BuildJobListAndPreview(QWidget* parent, class QVBoxLayout* layout);
  void BuildOptionPanel(QWidget* parent, class QVBoxLayout* layout);
  void BuildOutputGroup(QWidget* parent, class QVBoxLayout* layout);
  void BuildHiddenControls(QWidget* parent);
  void BuildMenus();
  void RunShowSteps();
  void RecreateJobListColumns();
  bool HasSelectedRow() const;
  QString LibraryFolder() const;

  TMainWindowOptions options_;
  std::unique_ptr<TGlobalObject> globalObject_;
  TfrmPreference* frmPreference_ = nullptr;  // created on first use, kept
  TfrmAbout* frmAbout_ = nullptr;            // created on first use, kept
  TfrmSettings* frmSettings_ = nullptr;      // created on first use, kept
  TfrmFileInfo* frmFileInfo_ = nullptr;      // created on first use, kept
  TfrmTrim* frmTrim_ = nullptr;              // created on first use, kept
  TfrmWaterMark* frmWaterMark_ = nullptr;    // made anew for every use
};

// The folder "LibAV" beside the executable.
QString DefaultLibraryFolder();
