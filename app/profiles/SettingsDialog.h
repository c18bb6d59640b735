#pragma once
#include "profiles/OptionPanel.h"

#include <QDialog>
#include <QString>

class QGroupBox;
class QLineEdit;
class QListWidget;
class TProfileList;
class QPushButton;
class QToolButton;

// The settings dialog: a profile and all ten options chosen together and stored only on "&Ok".
class TfrmSettings : public QDialog {
  Q_OBJECT
public:
  explicit TfrmSettings(QWidget* parent = nullptr);

  // Shows the dialog modally with the stored profile and its choices.
  void Execute();
  // Everything a show does before the dialog appears.
  void PrepareShow();
  // A profile chosen in the dialog (what a press on its row in the dialog's list does): shown with its
  // stored choices, nothing written.
  void ChooseProfile(int formatCode);
  // "&Default": the definition's default items; nothing refilled, nothing written.
  void RestoreDefaults();
  // "&Ok": stores the profile's choices and makes it the current profile, then closes. A check that fails
  // or an error while storing keeps the dialog open.
  void Confirm();

  // The dialog's own selected profile, apart from the main window's until "&Ok".
  int FormatCode = 1;
  QString FormatName;

  QLineEdit* edt1;
  QToolButton* imgbtn1;
  QListWidget* lst1;
  TProfileList* ProfileList;  // the dialog's own picker over edt1, imgbtn1 and lst1
  QGroupBox *grpbxVideo, *grpbxAudio;
  QPushButton *btnDefault, *btnOk, *btnCancel;
  Profiles::TOptionControls* Options;

signals:
  // "&Ok" made this profile current; the main window shows it.
  void ProfileConfirmed(int formatCode, const QString& caption);

private:
  void ShowProfile();
  bool CheckTypedFields();
};
