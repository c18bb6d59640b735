#pragma once
#include <QDialog>
#include <QPersistentModelIndex>
#include <QString>

class QFileSystemModel;
class QLabel;
class QPushButton;
class QTreeView;

// The folder chooser shared by the output folder and the snapshot folder. It keeps its result between uses:
// the folder of the last "Ok", or empty after "Cancel" or a refused optical-disc folder.
class TfmDirectory : public QDialog {
  Q_OBJECT
public:
  explicit TfmDirectory(QWidget* parent = nullptr);

  // Shows the chooser modally; Result() afterwards.
  void Execute();
  // Everything a show does before the dialog appears: size, the home folder selected, "Ok" enabled.
  void PrepareShow();
  QString Result() const { return result_; }
  // Selects a folder in the tree and brings it into view; an unknown path leaves the selection as it was.
  void SelectFolder(const QString& path);
  // Path of the folder selected in the tree; empty when none is.
  QString SelectedFolder() const;

  QLabel* lblSelect;
  QTreeView* stview_selectdir;
  QPushButton *btnOk, *btnCancel;

private:
  void OkClick();
  void CancelClick();
  void KeepSelectionInView();

protected:
  void hideEvent(QHideEvent* event) override;

private:

  QFileSystemModel* model_;
  QString result_;
  // Selected by the program: kept in view while the tree reads folders in the background and rows move,
  // until the user takes over.
  QPersistentModelIndex placed_;
  bool scrollQueued_ = false;
};
