/*
 * Manages the job list's rows. An add refuses to start while another add or a batch is working,
 * sets adding_ for its whole run and pumps events between files, showing a cancellable progress
 * dialog after ProgressDelayMs. For each file AddOne skips non-regular files and duplicate paths,
 * plans the destination and probes the duration through a temporary task of the shared component,
 * then appends a checked row owning its record. The viewport filter queues drops of local files as
 * folder-expanding adds and turns double clicks off the check box into PlayRequested. FileFilters
 * feeds both the dialog's case-free filter and the suffix set for folders.
 */
#include "jobs/JobList.h"

#include "FFTranscoder/FFTranscoder.h"
#include "jobs/DestinationName.h"
#include "jobs/JobListDelegate.h"
#include "profiles/FormatFile.h"
#include "shell/Desktop.h"
#include "shell/Settings.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QHeaderView>
#include <QMimeData>
#include <QMouseEvent>
#include <QPointer>
#include <QProgressDialog>
#include <QSet>
#include <QTreeWidget>
#include <QUrl>

#include <algorithm>
#include <memory>

namespace {

// Header caption and standard width in pixels of one column; kColumns is indexed by the column
// enum.
struct TColumn {
  const char* Caption;
  int Width;
};
constexpr TColumn kColumns[TJobList::kColumnCount] = {
    {"Source", 140}, {"Length", 65}, {"Trimmed Length", 90}, {"Destination File", 120}, {"Progress", 60}};

// A row of the list, owning its job record.
class TJobItem : public QTreeWidgetItem {
public:
  // The item owns its record, so deleting the row, by a remove or a clear, frees the record too.
  explicit TJobItem(std::unique_ptr<TlvFilesRecord> record) : Record(std::move(record)) {}
  std::unique_ptr<TlvFilesRecord> Record;
};

// "*.AVI;*.avi" → "*.[aA][vV][iI]": the dialog matches names with case, the filter means them without.
QString CaseFreePattern(const QString& pattern) {
  QString free;
  for (const QChar c : pattern) {
    if (c.isLetter() && c.toLower() != c.toUpper())
      free += QStringLiteral("[%1%2]").arg(c.toLower(), c.toUpper());
    else
      free += c;
  }
  return free;
}

// The suffixes, lower case, of every pattern but "*.*".
const QSet<QString>& MediaSuffixes() {
  // Built once, on first use; "*.OGG" and "*.ogg" fold into the single entry "ogg", and the empty
  // parts left by trailing semicolons are skipped.
  static const QSet<QString> suffixes = [] {
    QSet<QString> all;
    for (const auto& [label, patterns] : TJobList::FileFilters())
      for (const QString& pattern : patterns.split(';', Qt::SkipEmptyParts))
        if (pattern.startsWith("*.") && pattern != "*.*") all.insert(pattern.mid(2).toLower());
    return all;
  }();
  return suffixes;
}

// The media files of a folder and its subfolders, in name order. Links to folders are not followed, so a
// link back up the tree cannot make this endless.
QStringList MediaFilesIn(const QString& folder) {
  QStringList files;
  // Only files are returned; subfolders are walked but not listed themselves.
  QDirIterator entries(folder, QDir::Files | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
  while (entries.hasNext()) {
    const QString file = entries.next();
    if (TJobList::IsMediaFileName(file)) files << file;
  }
  // Sorted as plain strings with case, so "B.avi" comes before "a.avi" and a subfolder's files
  // sort by their full path.
  std::sort(files.begin(), files.end());
  return files;
}

}  // namespace

TJobList::TJobList(QTreeWidget* list, TFFTranscoder& transcoder, QString libraryFolder, QObject* parent)
    : QObject(parent), list_(list), transcoder_(transcoder), libraryFolder_(std::move(libraryFolder)) {
  // The drag events arrive at the viewport, so drops must be enabled there too; the filter
  // installed below answers them instead of the tree.
  list_->setAcceptDrops(true);
  list_->viewport()->setAcceptDrops(true);
  viewport_ = list_->viewport();
  viewport_->installEventFilter(this);
}

const std::vector<std::pair<QString, QString>>& TJobList::FileFilters() {
  static const std::vector<std::pair<QString, QString>> filters = {
      {"All Supported Video Formats",
       "*.AVI;*.AVM;*.ASF;*.WMV;*.AVS;*.FLV;*.MKV;*.MOV;*.3GP;*.3G2;*.M4V;*.MP4;*.MPG;*.MPEG;*.DAT;*.OGM;*.VOB;*.RM;"
       "*.RMVB;*.TS;*.TP;*.IFO;*.NSV;*.SWF;"},
      {"All Supported Audio Formats",
       "*.MP3;*.AAC;*.WAV;*.WMA;*.OGG;*.CDA;*.FLAC;*.M4A;*.MID;*.MKA;*.MP2;*.MPA;*.MPC;*.APE;*.OFR;*.OGG;*.RA;*.WV;"
       "*.TTA;*.AC3;*.DTS;"},
      {"AVI files (*.avi)", "*.avi"},
      {"MPEG4 files (*.mp4)", "*.mp4"},
      {"MPEG files (*.mpg,*.mpeg)", "*.mpg;*.mpeg"},
      {"3GP files (*.3gp,*.3g2)", "*.3gp;*.3g2"},
      {"Itunes Video files (*.m4v)", "*.m4v"},
      {"Windows Media files (*.wmv,*.asf)", "*.wmv;*.asf"},
      {"Real Media files (*.rm,*.rmvb)", "*.rm;*.rmvb"},
      {"Video CD files (*.dat)", "*.dat"},
      {"Quick Time files (*.mov)", "*.mov"},
      {"Flash Video files (*.flv)", "*.flv"},
      {"Matroska Video files (*.mkv)", "*.mkv"},
      {"MJPEG Video files (*.mjpg,*.mjpeg)", "*.mjpg;*.mjpeg"},
      {"Animated GIF files (*.gif)", "*.gif"},
      {"H.264/MPEG4 AVC Video files (*.mts,*.m2ts)", "*.mts;*.m2ts"},
      {"DVD video object files (*.vob)", "*.vob"},
      {"MPEG-1 Video files (*.mpv)", "*.mpv"},
      {"Video Transport Stream files (*.ts)", "*.ts"},
      {"TP Video files (*.tp)", "*.tp"},
      {"Maceomeida Flash files (*.swf)", "*.swf"},
      {"MP3 Audio files (*.mp3)", "*.mp3"},
      {"Advanced Audio Coding files (*.aac)", "*.aac"},
      {"Monkey's Audio files (*.ape)", "*.ape"},
      {"Ogg Vorbis Audio files (*.ogg)", "*.ogg"},
      {"Windows Media Audio files (*.wma)", "*.wma"},
      {"MusePack Audio files (*.mpc)", "*.mpc"},
      {"MPEG Audio files (*.mpa)", "*.mpa"},
      {"MPEG-4 Audio files (*.m4a)", "*.m4a"},
      {"Matroska Audio files (*.mka)", "*.mka"},
      {"DTS Audio files (*.dts)", "*.dts"},
      {"Audio Codec 3 files (*.ac3)", "*.ac3"},
      {"Speex Audio files (*.spx)", "*.spx"},
      {"Real Audio files (*.ra,*.ram)", "*.ra;*.ram"},
      {"MPEG Layer II Compressed Audio files (*.mp2)", "*.mp2"},
      {"All files (*.*)", "*.*"},
  };
  return filters;
}

// Each entry becomes the label, then its case-free patterns in parentheses joined by blanks, and
// entries are joined by ";;": "AVI files (*.avi)" gives "AVI files (*.avi) (*.[aA][vV][iI])".
QString TJobList::DialogFilter() {
  QStringList entries;
  for (const auto& [label, patterns] : FileFilters()) {
    QStringList free;
    for (const QString& pattern : patterns.split(';', Qt::SkipEmptyParts))
      if (!free.contains(CaseFreePattern(pattern))) free << CaseFreePattern(pattern);
    // "*.*" keeps its meaning of every file, names without a dot included.
    entries << label + " (" + (patterns == "*.*" ? QStringLiteral("*") : free.join(' ')) + ")";
  }
  return entries.join(";;");
}

bool TJobList::IsMediaFileName(const QString& name) {
  // A name without a dot has an empty suffix, which the set never holds.
  return MediaSuffixes().contains(QFileInfo(name).suffix().toLower());
}

int TJobList::Count() const { return list_->topLevelItemCount(); }

// Selecting row 0 here lets later SelectedIndex calls find it too.
int TJobList::SelectedOrFirstRow() {
  if (Count() == 0) return -1;
  const int row = SelectedIndex();
  if (row >= 0) return row;
  list_->setCurrentItem(list_->topLevelItem(0));
  return 0;
}

int TJobList::SelectedIndex() const {
  // The current item wins when it is selected; otherwise the lowest index among the selected
  // items, or -1 when there are none.
  QTreeWidgetItem* current = list_->currentItem();
  if (current && current->isSelected()) return list_->indexOfTopLevelItem(current);
  const QList<QTreeWidgetItem*> selected = list_->selectedItems();
  int first = -1;
  for (QTreeWidgetItem* item : selected) {
    const int index = list_->indexOfTopLevelItem(item);
    if (first < 0 || index < first) first = index;
  }
  return first;
}

TlvFilesRecord* TJobList::Record(int row) const {
  // topLevelItem is null for an index out of range, and dynamic_cast gives null for a row not made
  // by AddOne.
  auto* item = dynamic_cast<TJobItem*>(list_->topLevelItem(row));
  return item ? item->Record.get() : nullptr;
}

int TJobList::AddFiles() {
  // The libraries are loaded before asking, so no dialog opens while they are missing or while an
  // add runs.
  if (adding_ || !transcoder_.LoadMediaLibraries(libraryFolder_.toStdString())) return 0;
  const QStringList files = Desktop().ChooseOpenFiles(list_->window(), "Open", DialogFilter());
  if (files.isEmpty()) return 0;
  return AddPaths(files);
}

int TJobList::AddPaths(const QStringList& paths, bool expandFolders) {
  // One add at a time: the progress dialog lets events through, a drop among them.
  if (adding_ || transcoder_.Working() || !transcoder_.LoadMediaLibraries(libraryFolder_.toStdString())) return 0;
  QStringList files;
  for (const QString& path : paths) {
    // Without expandFolders a folder passes through as a path, and AddOne then refuses it as not a
    // regular file.
    if (expandFolders && QFileInfo(path).isDir())
      files << MediaFilesIn(path);
    else
      files << path;
  }
  if (files.isEmpty()) return 0;

  adding_ = true;
  // Cleared however the add ends, a settings file that cannot be written included.
  const std::unique_ptr<bool, void (*)(bool*)> addingUntilDone(&adding_, [](bool* adding) { *adding = false; });
  // Leftover tasks are cleared; each AddOne adds one task and removes it again.
  transcoder_.ClearTasks();
  // Every row of one add gets the same tail and zoom mode, read once from the profile of the
  // stored format code, 1 by default.
  const int formatCode = Settings::ReadInteger("FormatCode", 1);
  const QString tail = "_ipod." + Profiles::TProfileDefinition::Current(formatCode).FileExt();
  const QString zoomMode = Profiles::TProfileChoices::Current(formatCode).ReadString("parazoom", "lbox");

  QElapsedTimer clock;
  clock.start();
  std::unique_ptr<QProgressDialog> progress;
  int added = 0;
  const int total = static_cast<int>(files.size());
  for (int i = 0; i < total; ++i) {
    // Cancel is checked before each file, so the file in progress when Cancel is pressed still
    // finishes and rows already added stay.
    if (progress && progress->wasCanceled()) break;
    if (AddOne(files[i], i, tail, zoomMode)) ++added;
    emit FileHandled(i + 1, total);
    // The dialog appears only once ProgressDelayMs has passed and files remain, so an add shorter
    // than that never shows it.
    if (!progress && i + 1 < total && clock.elapsed() >= ProgressDelayMs) {
      progress = std::make_unique<QProgressDialog>("Adding files...", "Cancel", 0, total, list_->window());
      progress->setObjectName("dlgAddProgress");
      progress->setWindowTitle("Add");
      progress->setWindowModality(Qt::WindowModal);
      progress->setMinimumDuration(0);
      progress->setAutoClose(false);
      progress->setAutoReset(false);
      progress->show();
    }
    if (progress) {
      progress->setLabelText(QStringLiteral("Adding files: %1 of %2").arg(i + 1).arg(total));
      progress->setValue(i + 1);
      // The dialog blocks the main window's input, so only Cancel and painting get through.
      QCoreApplication::processEvents();
    } else {
      // Without the dialog, painting still happens between files, but clicks and keys wait until
      // the add ends.
      QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    }
  }
  // The dialog closes before the first row is selected and the rows are announced.
  progress.reset();
  if (added > 0) {
    // The first row of the list becomes current, not the first one added.
    SelectRow(list_->topLevelItem(0));
    emit RowsAdded(added);
  }
  return added;
}

bool TJobList::AddOne(const QString& path, int addIndex, const QString& tail, const QString& zoomMode) {
  // Regular files only: opening a named pipe or a device would wait, with the window frozen, for data that
  // may never come.
  if (!QFileInfo(path).isFile()) return false;
  // A duplicate is the same source path text, compared with case against every row.
  for (int row = 0; row < Count(); ++row)
    if (list_->topLevelItem(row)->text(colSource) == path) return false;

  // The destination is planned before probing, so a message box about the output folder can appear
  // for a file that is then refused.
  const QString destination = BuildDestinationName(path, tail, list_->window());
  TInputOptions options;
  options.FileName = path.toStdString();
  const int task = transcoder_.AddTask(options.FileName, &options);
  // A file the component will not take as a task does not become a row.
  if (task < 0) return false;
  TAVProbe* probe = transcoder_.GetTaskProbe(task, 0);
  const int64_t duration = probe ? probe->GetFileStreamInfo().Duration : -1;
  // Durations are in microseconds; unknown or zero ones become 0, and seconds are truncated: 125
  // 900 000 µs gives 125.
  const int seconds = duration > 0 ? static_cast<int>(duration / 1000000) : 0;
  // The probing task goes right away, leaving the component without tasks between files.
  transcoder_.RemoveTask(task);
  transcoder_.ClearTasks();

  auto record = std::make_unique<TlvFilesRecord>();
  record->AddIndex = addIndex;
  record->SourceFile = path;
  record->DestFile = destination;
  record->DurationSec = seconds;
  record->ZoomMode = zoomMode;
  auto* row = new TJobItem(std::move(record));
  row->setText(colSource, path);
  row->setText(colLength, QString::number(seconds));
  // The trimmed length starts as the full length.
  row->setText(colTrimmedLength, QString::number(seconds));
  row->setText(colDestination, QFileInfo(destination).fileName());
  row->setToolTip(colSource, path);
  row->setToolTip(colDestination, destination);
  row->setCheckState(colSource, Qt::Checked);
  list_->addTopLevelItem(row);
  // The columns are laid out again when the first row arrives.
  if (Count() == 1) RecreateColumns(list_);
  return true;
}

void TJobList::SelectRow(QTreeWidgetItem* row) {
  if (!row) return;
  list_->setCurrentItem(row);
  list_->scrollToItem(row);
  list_->viewport()->update();
}

void TJobList::RemoveSelected() {
  const QList<QTreeWidgetItem*> selected = list_->selectedItems();
  if (selected.isEmpty()) return;
  // position ends as the lowest index among the removed rows, so the row that moves into that
  // place is selected next, or the new last row when it was past the end.
  int position = Count();
  for (QTreeWidgetItem* row : selected) position = std::min(position, list_->indexOfTopLevelItem(row));
  qDeleteAll(selected);
  if (Count() == 0) {
    emit Emptied();
    return;
  }
  // Removing rows 2 and 3 of 4 leaves 2 rows; min(2, 1) selects row 1.
  SelectRow(list_->topLevelItem(std::min(position, Count() - 1)));
}

void TJobList::Clear() {
  if (Count() == 0) return;
  // The component's tasks are left alone while it is working; the rows go either way.
  if (!transcoder_.Working()) transcoder_.ClearTasks();
  list_->clear();
  emit Emptied();
}

void TJobList::SetAllChecks(bool checked) {
  for (int row = 0; row < Count(); ++row) list_->topLevelItem(row)->setCheckState(colSource, checked ? Qt::Checked : Qt::Unchecked);
}

void TJobList::ReverseChecks() {
  for (int row = 0; row < Count(); ++row) {
    QTreeWidgetItem* item = list_->topLevelItem(row);
    item->setCheckState(colSource, item->checkState(colSource) == Qt::Checked ? Qt::Unchecked : Qt::Checked);
  }
}

void TJobList::SetSelectedChecks(bool checked) {
  for (QTreeWidgetItem* item : list_->selectedItems()) item->setCheckState(colSource, checked ? Qt::Checked : Qt::Unchecked);
}

void TJobList::RecreateColumns(QTreeWidget* list) {
  QStringList captions;
  for (const TColumn& column : kColumns) captions << column.Caption;
  // Setting the count first gives setHeaderLabels five columns to name.
  list->setColumnCount(kColumnCount);
  list->setHeaderLabels(captions);
  // The standard widths, widened where this platform's font needs more room for a caption.
  const QFontMetrics metrics(list->header()->font());
  for (int i = 0; i < kColumnCount; ++i)
    list->setColumnWidth(i, std::max(kColumns[i].Width, metrics.horizontalAdvance(kColumns[i].Caption) + 16));
  // The source path is what tells rows apart: it takes whatever width the other columns leave.
  QHeaderView* header = list->header();
  header->setStretchLastSection(false);
  header->setSectionResizeMode(QHeaderView::Interactive);
  header->setSectionResizeMode(colSource, QHeaderView::Stretch);
}

bool TJobList::eventFilter(QObject* watched, QEvent* event) {
  // Compared by address only: during the list's destruction its viewport is no longer a scroll area's.
  if (watched != viewport_) return false;
  switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove: {
      auto* drag = static_cast<QDropEvent*>(event);
      // A drag is refused while an add runs, so no drop is offered then.
      if (drag->mimeData()->hasUrls() && !adding_) {
        drag->setDropAction(Qt::CopyAction);
        drag->accept();
      } else {
        drag->ignore();
      }
      // Returning true keeps the tree's own drag handling from seeing the event.
      return true;
    }
    case QEvent::Drop: {
      auto* drop = static_cast<QDropEvent*>(event);
      QStringList paths;
      for (const QUrl& url : drop->mimeData()->urls())
        if (url.isLocalFile()) paths << url.toLocalFile();
      drop->setDropAction(Qt::CopyAction);
      drop->accept();
      // Added after the drop has been answered: the dragging program waits for the answer.
      if (!paths.isEmpty())
        QMetaObject::invokeMethod(this, [this, paths] { AddPaths(paths, true); }, Qt::QueuedConnection);
      return true;
    }
    case QEvent::MouseButtonDblClick: {
      auto* mouse = static_cast<QMouseEvent*>(event);
      const QPoint at = mouse->position().toPoint();
      QTreeWidgetItem* row = list_->itemAt(at);
      // Empty space or an unselected row goes on to the tree's own handling.
      if (!row || !row->isSelected()) return false;
      // A double click on the check box only checks and unchecks.
      const QRect rowRect = list_->visualItemRect(row);
      // The source column's rectangle within this row, in viewport coordinates; the delegate
      // decides whether the point lies on its check box.
      const QRect first(list_->header()->sectionViewportPosition(colSource), rowRect.top(), list_->columnWidth(colSource),
                        rowRect.height());
      if (!TJobListDelegate::OnCheckBox(first, at)) emit PlayRequested();
      // False lets the tree handle the double click as well.
      return false;
    }
    default:
      return false;
  }
}
