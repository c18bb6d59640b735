#pragma once
#include "jobs/JobRecord.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <utility>
#include <vector>

class QTreeWidget;
class QTreeWidgetItem;
class TFFTranscoder;

// The job list's rows and what the commands do with them: adding files (each opened by the transcoding
// component first, so that only files it reads become rows), removing, clearing and the check commands.
// Each row owns its job record. The list widget belongs to the main window; this object drives it.
class TJobList : public QObject {
  Q_OBJECT
public:
  // Column order of the list.
  enum { colSource, colLength, colTrimmedLength, colDestination, colProgress, kColumnCount };

  TJobList(QTreeWidget* list, TFFTranscoder& transcoder, QString libraryFolder, QObject* parent = nullptr);

  // Gives the list its five columns at their standard widths.
  static void RecreateColumns(QTreeWidget* list);
  // The open-file dialog's filter as label and patterns, in the dialog's order.
  static const std::vector<std::pair<QString, QString>>& FileFilters();
  // The same as one filter text for the dialog, patterns matched without regard to case.
  static QString DialogFilter();
  // Whether a file's name matches one of the filter's media patterns.
  static bool IsMediaFileName(const QString& name);

  // "&Add": asks for files and adds them; the number of rows added.
  int AddFiles();
  // Adds files in order; folders are skipped, or with expandFolders replaced by the media files in them and
  // in their subfolders. The number of rows added.
  int AddPaths(const QStringList& paths, bool expandFolders = false);
  void RemoveSelected();
  void Clear();
  void SetAllChecks(bool checked);
  void ReverseChecks();
  void SetSelectedChecks(bool checked);

  int Count() const;
  // The first selected row, -1 when none is.
  int SelectedIndex() const;
  bool HasSelectedRow() const { return SelectedIndex() >= 0; }
  // The selected row; with none selected, row 0 after selecting it; -1 without rows.
  int SelectedOrFirstRow();
  // A row's job record; null for a row index out of range.
  TlvFilesRecord* Record(int row) const;
  QTreeWidget* List() const { return list_; }
  bool Adding() const { return adding_; }

  // How long an add runs before it shows its progress dialog.
  int ProgressDelayMs = 500;

signals:
  // After an add that appended rows.
  void RowsAdded(int count);
  // After each file of an add, whether it became a row or not.
  void FileHandled(int done, int total);
  // The list became empty by a remove or a clear.
  void Emptied();
  // A double click on a selected row.
  void PlayRequested();

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  // Appends the row for one file, or returns false when the file is skipped.
  bool AddOne(const QString& path, int addIndex, const QString& tail, const QString& zoomMode);
  void SelectRow(QTreeWidgetItem* row);

  QTreeWidget* list_;
  QObject* viewport_;  // the list's viewport, whose drops and double clicks this filters
  TFFTranscoder& transcoder_;
  QString libraryFolder_;
  bool adding_ = false;
};
