/*
 * Implements the trim dialog around a TDialogPreview. PrepareShow copies the selected job's
 * effects and crop under the hook mutex, opens the source file, and loads the stored trim into the
 * marks, the time fields and the slider selection. The two take buttons set a mark from the
 * player's current position, and Ok passes the marks to StoreTrim and writes the returned seconds
 * into the job list's trimmed-length column. The player's hook calls DrawFrame, which reads only
 * the state copied under the mutex and stops drawing once the preview has ended, until play starts
 * again.
 */
#include "edit/TrimDialog.h"

#include "FFPlay/CustomPlayer.h"
#include "Platform/Bitmap.h"
#include "edit/DialogPreview.h"
#include "edit/SourceNameText.h"
#include "edit/TrimRules.h"
#include "jobs/JobList.h"
#include "preview/TimeTexts.h"
#include "preview/VideoPanel.h"
#include "skin/Controls.h"
#include "skin/SelectionSlider.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

constexpr QSize kDialogSize(615, 435);
constexpr QSize kScreenSize(372, 260);
constexpr int kSourceNameWidth = 290;

// The time fields are disabled because their times are set only by the take, reset and default
// buttons.
QLineEdit* TimeField(const char* name, QWidget* parent) {
  auto* field = Named<QLineEdit>(name, parent);
  field->setEnabled(false);
  field->setFixedWidth(110);
  return field;
}

}  // namespace

TfrmTrim::TfrmTrim(QString libraryFolder, TJobList& jobs, QWidget* parent)
    : QDialog(parent), libraryFolder_(std::move(libraryFolder)), jobs_(jobs) {
  setObjectName("frmTrim");
  setWindowTitle("Trim");
  // The preview is made first because LayOut places its picture, its slider and its button row.
  preview_ = std::make_unique<TDialogPreview>(this, kScreenSize, "imgbtnPlay", "imgbtnpause");
  lblSourceName = Named<QLabel>("lblSourceName", this);
  lblSourceName->setFixedWidth(kSourceNameWidth);
  BuildTrimPage();
  LayOut();

  // The hook ignores the player and the time stamp it is given and draws on the frame in place.
  preview_->Player().OnHook = [this](TCustomPlayer*, TBitmap* frame, int64_t) { DrawFrame(*frame); };
  preview_->OnFileOpened = [this] { FileOpened(); };
  preview_->OnEnded = [this] { Ended(); };
  // After the end the drawing comes back with play, as in the crop dialog.
  preview_->OnPlay = [this] { previewEnded_ = false; };
  connect(btnOk1, &QPushButton::clicked, this, &TfrmTrim::TakeStart);
  connect(btnOk2, &QPushButton::clicked, this, &TfrmTrim::TakeEnd);
  connect(btnReset, &QPushButton::clicked, this, &TfrmTrim::ResetMarks);
  // Default and Reset both run ResetMarks, the whole file.
  connect(btnDefault, &QPushButton::clicked, this, &TfrmTrim::ResetMarks);
  connect(btnOk, &QPushButton::clicked, this, [this] {
    Store();
    accept();
  });
  connect(btnCancel, &QPushButton::clicked, this, &TfrmTrim::reject);
}

// Resetting the preview first stops its player while the dialog's widgets and the hook's state
// still exist.
TfrmTrim::~TfrmTrim() { preview_.reset(); }

void TfrmTrim::BuildTrimPage() {
  pageEdit = Named<QTabWidget>("pageEdit", this);
  auto* page = new QWidget(pageEdit);
  pageEdit->addTab(page, "Trim");
  edtStart = TimeField("edtStart", page);
  edtEnd = TimeField("edtEnd", page);
  edtTrimLength = TimeField("edtTrimLength", page);
  // The length is a result, not a choice: light face, text black although the field is disabled.
  QPalette palette = edtTrimLength->palette();
  // The disabled length field takes the palette's Light colour as its face, so it looks different
  // from the two mark fields.
  palette.setColor(QPalette::Disabled, QPalette::Base, palette.color(QPalette::Light));
  palette.setColor(QPalette::Disabled, QPalette::Text, Qt::black);
  edtTrimLength->setPalette(palette);
  btnOk1 = Named<QPushButton>("btnOk1", page, "&Ok");
  btnOk2 = Named<QPushButton>("btnOk2", page, "&Ok");
  for (QPushButton* button : {btnOk1, btnOk2}) button->setFixedWidth(50);
  btnReset = Named<QPushButton>("btnReset", page, "&Reset");
  btnDefault = Named<QPushButton>("btnDefault", page, "&Default");

  auto* grid = new QGridLayout(page);
  int row = 0;
  // Each field takes two grid rows: the caption with its format hint, then the field with its take
  // button, if it has one.
  const auto addField = [&](const QString& caption, QLineEdit* field, QPushButton* take) {
    grid->addWidget(new QLabel(caption, page), row, 0);
    grid->addWidget(new QLabel("(HH:MM:SS)", page), row++, 1);
    grid->addWidget(field, row, 0);
    if (take) grid->addWidget(take, row, 1);
    ++row;
  };
  addField("Set Start Time:", edtStart, btnOk1);
  addField("Set End Time:", edtEnd, btnOk2);
  addField("Trim Length:", edtTrimLength, nullptr);
  // A 12-pixel gap sets Reset and Default apart, and the stretch row below them keeps the grid at
  // the top of the page.
  grid->setRowMinimumHeight(row++, 12);
  grid->addWidget(btnReset, row, 0);
  grid->addWidget(btnDefault, row++, 1);
  grid->setRowStretch(row, 1);
}

void TfrmTrim::LayOut() {
  btnOk = Named<QPushButton>("btnOk", this, "Ok");
  btnCancel = Named<QPushButton>("btnCancel", this, "Cancel");
  auto* source = new QHBoxLayout;
  source->addWidget(new QLabel("Source Name:", this));
  source->addWidget(lblSourceName);
  source->addStretch(1);
  auto* left = new QVBoxLayout;
  left->addLayout(source);
  left->addWidget(preview_->imgPreview);
  left->addWidget(preview_->trcPreview);
  left->addLayout(preview_->ButtonRow());
  left->addStretch(1);
  auto* top = new QHBoxLayout;
  top->addLayout(left);
  top->addWidget(pageEdit, 1);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(btnOk);
  buttons->addWidget(btnCancel);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(top, 1);
  layout->addLayout(buttons);
}

void TfrmTrim::Execute() {
  PrepareShow();
  exec();
}

void TfrmTrim::PrepareShow() {
  resize(kDialogSize);
  // The labels are cleared so a file that fails to open does not show the previous file's name and
  // times.
  for (QLabel* label : {lblSourceName, preview_->lblPTS, preview_->lblLength}) label->clear();
  // opened_ stays false unless Open succeeds, and Store relies on that to leave the job's trim
  // alone.
  opened_ = false;
  // With no rows Record gives null, and the dialog then shows empty with opened_ false.
  const TlvFilesRecord* job = jobs_.Record(jobs_.SelectedOrFirstRow());
  if (!job) return;
  {
    // The hook may still be drawing frames, so the copies it reads are replaced only under its
    // mutex.
    std::lock_guard lock(hookMutex_);
    edits_ = TFrameEdits::Of(*job);
    cropJob_ = *job;
  }
  // The hook is switched on before Open so the first decoded frame is already drawn with the
  // edits.
  preview_->Player().Hook = true;
  opened_ = preview_->Open(job->SourceFile, libraryFolder_);
  if (!opened_) return;
  lblSourceName->setText(ShortSourceName(job->SourceFile));
  const int64_t duration = preview_->SourceDuration();
  if (job->TrimStart >= 0) MarkIn = job->TrimStart;
  // A stored length of 0 means up to the end, so MarkOut falls back to the duration. A start of
  // 2,000,000 with a length of 3,000,000 gives a MarkOut of 5,000,000 µs.
  MarkOut = job->TrimLength > 0 ? job->TrimStart + job->TrimLength : duration;
  edtStart->setText(PositionText(MarkIn));
  edtEnd->setText(PositionText(MarkOut));
  edtTrimLength->setText(PositionText(MarkOut - MarkIn));
  TSelectionSlider* bar = preview_->trcPreview;
  // With a slider maximum of 1000, a 5 s mark in a 20 s file lands at 1000 × 5,000,000 /
  // 20,000,000 = 250.
  bar->SetSelection(BarPosition(bar->maximum(), MarkIn, duration), BarPosition(bar->maximum(), MarkOut, duration));
}

void TfrmTrim::done(int result) {
  // Ok, Cancel, Escape and the close box all end in done, so the player stops whichever way the
  // dialog closes.
  preview_->Stop(false);
  QDialog::done(result);
}

// A newly opened file makes the old marks meaningless, so they go back to zero and the fields show
// the reset text.
void TfrmTrim::FileOpened() {
  for (QLineEdit* field : {edtStart, edtEnd, edtTrimLength}) field->setText(ResetTimeText());
  MarkIn = MarkOut = 0;
  previewEnded_ = false;
}

void TfrmTrim::Ended() {
  // previewEnded_ is atomic because DrawFrame reads it on the hook's side without taking the
  // mutex.
  previewEnded_ = true;
  preview_->lblPTS->setText(ResetTimeText());
  preview_->lblLength->setText(ResetTimeText());
}

void TfrmTrim::TakeStart() {
  const int64_t position = preview_->Player().CurrentPosition();
  // At or before the very start nothing is taken; a start of 0 comes only from Reset or Default.
  if (position <= 0) return;
  MarkIn = position;
  edtStart->setText(PositionText(MarkIn));
  // The selection takes the slider's current value directly instead of computing it with
  // BarPosition from the position.
  preview_->trcPreview->SetSelStart(preview_->trcPreview->value());
}

void TfrmTrim::TakeEnd() {
  const int64_t position = preview_->Player().CurrentPosition();
  if (position <= 0) return;
  MarkOut = position;
  edtEnd->setText(PositionText(MarkOut));
  // An end at or before the start leaves the length field showing the previous length.
  if (MarkOut > MarkIn) edtTrimLength->setText(PositionText(MarkOut - MarkIn));
  preview_->trcPreview->SetSelEnd(preview_->trcPreview->value());
}

void TfrmTrim::ResetMarks() {
  const int64_t duration = preview_->SourceDuration();
  MarkIn = 0;
  MarkOut = duration;
  edtStart->setText(ResetTimeText());
  edtEnd->setText(PositionText(duration));
  edtTrimLength->setText(PositionText(duration));
  preview_->trcPreview->SetSelection(0, preview_->trcPreview->maximum());
}

void TfrmTrim::Store() {
  // Without the file the marks are an earlier file's, or none: the job keeps the trim it has.
  if (!opened_) return;
  const int row = jobs_.SelectedIndex();
  TlvFilesRecord* job = jobs_.Record(row);
  if (!job) return;
  // StoreTrim makes sense of out-of-order or out-of-range marks and gives nothing when the file
  // has no length.
  const std::optional<int64_t> seconds = StoreTrim(MarkIn, MarkOut, preview_->SourceDuration(), *job);
  // The same row index picks both the record and the list item, so the column shows the length of
  // the job just stored.
  if (seconds) jobs_.List()->topLevelItem(row)->setText(TJobList::colTrimmedLength, QString::number(*seconds));
}

void TfrmTrim::DrawFrame(TBitmap& frame) {
  // Tested before the lock so that after the end, frames pass through without waiting on the
  // mutex.
  if (previewEnded_) return;
  std::lock_guard lock(hookMutex_);
  // The effects go first and the crop outline last, so the colour effects never change the
  // outline.
  ProcessFrame(frame, edits_, pictures_);
  // Unlike the watermark dialog, the outline is drawn without the inset.
  DrawCropFrame(frame, cropJob_, false);
}
