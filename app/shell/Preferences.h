#pragma once
#include <QDialog>

class QButtonGroup;
class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSlider;
class QSpinBox;

// The preferences dialog: snapshot folder, which snapshot files to write, their JPEG quality, and the
// priority of conversion work. Each show starts from the stored settings; "&Ok" stores them.
class TfrmPreference : public QDialog {
  Q_OBJECT
public:
  explicit TfrmPreference(QWidget* parent = nullptr);

  // Shows the dialog modally.
  void Execute();
  // Everything a show does before the dialog appears: size, and every control from the settings.
  void PrepareShow();

  QGroupBox* grpSnapshot;
  QLineEdit* edtSnapDirectory;
  QPushButton *btnOpen, *btnBrows;
  QCheckBox *ckFullSize, *ckSmallSize, *ckBmp, *ckJpg;
  QSpinBox* spedCmp;
  QSlider* trcCmp;
  QLabel* lblCmpNote;
  QGroupBox* rdGrpPriority;
  QButtonGroup* priorityChoices;  // ids 0..3: Idle, Normal, Lower, Lowest
  QPushButton *btnOk, *btnCancel, *btnDefault;

  // The selected priority choice, -1 when none is; SetPriority with a number outside 0..3 selects none.
  int Priority() const;
  void SetPriority(int priority);

private:
  void OpenClick();
  void BrowsClick();
  void DefaultClick();
  void OkClick();
  void ShowFolder(const QString& folder);
  void SetQuality(int quality);
  void EnableQuality();
  // A click on one of a pair of boxes may not leave both unchecked.
  void KeepOneChecked(QCheckBox* clicked, QCheckBox* other);
};
