/*
 * Provides a modal folder tree over the whole file system, directories only, that opens on the
 * home folder. A folder selected by the program is stored in placed_ and recentred each time the
 * background-loading model adds rows or changes its layout; a scroll or a move of the current row
 * by the user drops it. Ok refuses a folder on an optical disc and keeps the dialog open with an
 * empty result; Cancel empties the result.
 */
#include "shell/FolderChooser.h"

#include "Platform/Paths.h"
#include "shell/Desktop.h"
#include "shell/Edition.h"

#include "skin/Controls.h"

#include <QDir>
#include <QFileSystemModel>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QTimer>
#include <QTreeView>
#include <QVBoxLayout>

namespace {
const QSize kSize(322, 351);

// The caption for messages: the edition object's title, or the application's display name when
// there is no edition object.
QString AppTitle() {
  const TGlobalObject* global = GlobalObject();
  return global ? global->AppTitle() : QGuiApplication::applicationDisplayName();
}
}  // namespace

TfmDirectory::TfmDirectory(QWidget* parent) : QDialog(parent) {
  setObjectName("fmDirectory");
  setWindowTitle("Brows");

  lblSelect = Named<QLabel>("lblSelect", this, "Please select an output directory:");

  model_ = new QFileSystemModel(this);
  // Directories only, without the "." and ".." entries.
  model_->setFilter(QDir::AllDirs | QDir::NoDotAndDotDot);
  model_->setRootPath("/");
  stview_selectdir = Named<QTreeView>("stview_selectdir", this);
  stview_selectdir->setModel(model_);
  stview_selectdir->setRootIndex(model_->index("/"));
  stview_selectdir->setHeaderHidden(true);
  // Only the name column stays visible.
  for (int column = 1; column < model_->columnCount(); ++column) stview_selectdir->hideColumn(column);
  stview_selectdir->setSortingEnabled(true);
  stview_selectdir->sortByColumn(0, Qt::AscendingOrder);
  stview_selectdir->setSelectionMode(QAbstractItemView::SingleSelection);
  lblSelect->setBuddy(stview_selectdir);
  // Each of these signals can move rows while folders are read in the background.
  connect(model_, &QFileSystemModel::directoryLoaded, this, &TfmDirectory::KeepSelectionInView);
  connect(model_, &QFileSystemModel::rowsInserted, this, &TfmDirectory::KeepSelectionInView);
  connect(model_, &QFileSystemModel::layoutChanged, this, &TfmDirectory::KeepSelectionInView);
  connect(stview_selectdir->verticalScrollBar(), &QScrollBar::actionTriggered, this,
          [this] { placed_ = QPersistentModelIndex(); });
  connect(stview_selectdir->selectionModel(), &QItemSelectionModel::currentChanged, this,
          [this](const QModelIndex& current) {
            // A move to another row ends the recentring; the move made by SelectFolder itself
            // matches placed_ and keeps it.
            if (current != placed_) placed_ = QPersistentModelIndex();
          });

  btnOk = Named<QPushButton>("btnOk", this, "Ok");
  btnOk->setDefault(true);
  btnCancel = Named<QPushButton>("btnCancel", this, "Cancel");
  connect(btnOk, &QPushButton::clicked, this, &TfmDirectory::OkClick);
  connect(btnCancel, &QPushButton::clicked, this, &TfmDirectory::CancelClick);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(btnOk);
  buttons->addWidget(btnCancel);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(lblSelect);
  layout->addWidget(stview_selectdir, 1);
  layout->addLayout(buttons);
}

void TfmDirectory::Execute() {
  PrepareShow();
  exec();
}

void TfmDirectory::PrepareShow() {
  // kSize, grown when the minimum size hint is larger.
  resize(kSize.expandedTo(minimumSizeHint()));
  SelectFolder(QString::fromStdString(HomeFolder()));
  // This desktop has no pseudo-folders that cannot hold files, so every node may be chosen.
  btnOk->setEnabled(true);
}

void TfmDirectory::SelectFolder(const QString& path) {
  // cleanPath turns "/home/x/" into "/home/x"; a path the model cannot find gives an invalid
  // index.
  const QModelIndex index = model_->index(QDir::cleanPath(path));
  if (!index.isValid()) return;
  // Set before setCurrentIndex so that the currentChanged handler sees the program's own move and
  // keeps placed_.
  placed_ = index;
  stview_selectdir->setCurrentIndex(index);
  stview_selectdir->scrollTo(index, QAbstractItemView::PositionAtCenter);
}

QString TfmDirectory::SelectedFolder() const {
  const QModelIndex index = stview_selectdir->currentIndex();
  return index.isValid() ? model_->filePath(index) : QString();
}

void TfmDirectory::KeepSelectionInView() {
  // Skipped when nothing is placed or a scroll is already queued, so a burst of signals gives one
  // scroll.
  if (!placed_.isValid() || scrollQueued_) return;
  // Once per burst of model changes, after the view has laid the new rows out.
  scrollQueued_ = true;
  QTimer::singleShot(0, this, [this] {
    scrollQueued_ = false;
    // Scrolls only if the placed folder is still the current row when the timer fires.
    if (placed_.isValid() && placed_ == stview_selectdir->currentIndex())
      stview_selectdir->scrollTo(placed_, QAbstractItemView::PositionAtCenter);
  });
}

void TfmDirectory::hideEvent(QHideEvent* event) {
  // A later show starts without the old placed folder, and a queued scroll finds placed_ empty.
  placed_ = QPersistentModelIndex();
  QDialog::hideEvent(event);
}

void TfmDirectory::OkClick() {
  result_ = SelectedFolder();
  // An empty selection skips the disc check and is accepted with an empty result.
  if (!result_.isEmpty() && Desktop().IsOnOpticalDisc(result_)) {
    // A refused folder leaves Result() empty and the dialog open for another choice.
    result_.clear();
    Desktop().MessageBox(this, "Output folder cannot be located in CD-ROM.Please select another folder.", AppTitle(),
                         TMsgIcon::Information, TMsgButtons::Ok);
    return;
  }
  accept();
}

void TfmDirectory::CancelClick() {
  // Cancel leaves Result() empty.
  result_.clear();
  reject();
}
