/*
 * Fills the media information dialog from a fresh probe of one job's source file. Execute runs
 * PrepareShow and then exec, and PrepareShow runs Fill and sizes the window. Fill clears every
 * field, loads the media libraries, adds the source as the only task of the dialog's own component
 * and probes it. It then writes the name, duration, format and the first video and audio stream's
 * facts into the labels and read-only fields. The free functions format those values, and any
 * close of the dialog clears the component's tasks.
 */
#include "jobs/FileInfoWindow.h"

#include "FFTranscoder/FFTranscoder.h"
#include "edit/SourceNameText.h"
#include "jobs/JobRecord.h"
#include "skin/Controls.h"

#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>

namespace {

// Standard size; PrepareShow only widens it to the layout's minimum size hint.
constexpr QSize kWindowSize(420, 460);
// Minimum width of the name label for a source path longer than 45 characters, the ones
// InfoSourceName shortens.
constexpr int kShortNameWidth = 270;

}  // namespace

// Each TField's Edit points at the member pointer that the new line edit is stored through, so
// building the group also sets the dialog's field members, in list order.
QGroupBox* TfrmFileInfo::FieldGroup(const char* name, const QString& title, std::initializer_list<TField> fields) {
  auto* group = Named<QGroupBox>(name, this, title);
  auto* form = new QFormLayout(group);
  for (const TField& field : fields) {
    *field.Edit = Named<QLineEdit>(field.Name, group);
    (*field.Edit)->setReadOnly(true);
    auto* caption = new QLabel(field.Caption, group);
    // One caption width in both groups, so that their fields line up.
    caption->setMinimumWidth(caption->fontMetrics().horizontalAdvance("Sample Rate:") + 8);
    form->addRow(caption, *field.Edit);
  }
  return group;
}

QString DurationText(int64_t microseconds) {
  if (microseconds < 0) return {};
  return QString::asprintf("%d.%.3d", static_cast<int>(microseconds / 1000000),
                           static_cast<int>((microseconds / 1000) % 1000)) +
         " Second";
}

// 25/1 gives "25"; 30000/1001 is not whole and gives "29.97".
QString FrameRateText(int num, int den) {
  if (num <= 0 || den <= 0) return {};
  if (num % den == 0) return QString::number(num / den);
  return QString::number(static_cast<double>(num) / den, 'f', 2);
}

// Frames are µs × num ÷ den ÷ 10^6, done in double and rounded to nearest: 10 s at 30000/1001 is
// 299.7, giving "300".
QString TotalFrameText(int64_t microseconds, int num, int den) {
  if (microseconds < 0 || num <= 0 || den <= 0) return {};
  return QString::number(std::llround(static_cast<double>(microseconds) * num / den / 1e6));
}

QString InfoSourceName(const QString& path) {
  return ShortenedPath(path, 45, 40);
}

// Takes the text after the first "Audio:" and one blank, up to the next comma, line end or blank:
// "Audio: mp3, 44100 Hz" gives "mp3"; empty without "Audio:".
QString AudioCodecOfReport(const QString& report) {
  const qsizetype at = report.indexOf("Audio:");
  if (at < 0) return {};
  qsizetype start = at + 6;
  if (start < report.size() && report[start] == ' ') ++start;
  qsizetype end = start;
  // This library generation follows the name with the profile and the tag ("aac (LC) (mp4a / 0x6134706D)").
  while (end < report.size() && report[end] != ',' && report[end] != '\n' && report[end] != ' ') ++end;
  return report.mid(start, end - start).trimmed();
}

// The dialog makes its own component, so probing here adds and clears tasks only on that
// component.
TfrmFileInfo::TfrmFileInfo(QString libraryFolder, QWidget* parent)
    : QDialog(parent), libraryFolder_(std::move(libraryFolder)), CCAVC(std::make_unique<TFFTranscoder>()) {
  setObjectName("frmFileInfo");
  setWindowTitle("File infomation");
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(12, 12, 12, 12);
  layout->setSpacing(8);

  auto* names = new QFormLayout;
  lblSourceName = Named<QLabel>("lblSourceName", this);
  lblSourceName->setTextInteractionFlags(Qt::TextSelectableByMouse);
  lblFileLength = Named<QLabel>("lblFileLength", this);
  names->addRow("File Name:", lblSourceName);
  names->addRow("Duration:", lblFileLength);
  layout->addLayout(names);

  grpVideo = FieldGroup("grpVideo", "Video ",
                        {{"edtFormat", "Format:", &edtFormat},
                         {"edtResloution", "Resloution:", &edtResloution},
                         {"edtBitRate", "Bit Rate:", &edtBitRate},
                         {"edtFrameRate", "Frame Rate:", &edtFrameRate},
                         {"edtTotalFrame", "Total Frame:", &edtTotalFrame}});
  grpAudio = FieldGroup("grpAudio", "Audio",
                        {{"edtAudioForamt", "Format:", &edtAudioForamt},
                         {"edtAudioBitRate", "Bit Rate:", &edtAudioBitRate},
                         {"edtSampleRate", "Sample Rate:", &edtSampleRate},
                         {"edtChannel", "Channel:", &edtChannel}});
  layout->addWidget(grpVideo);
  layout->addWidget(grpAudio);
  layout->addStretch(1);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  btn1 = Named<QPushButton>("btn1", this, "&Ok");
  btn1->setDefault(true);
  buttons->addWidget(btn1);
  layout->addLayout(buttons);
  // Ok accepts; done() then clears the component's tasks.
  connect(btn1, &QPushButton::clicked, this, &QDialog::accept);
}

TfrmFileInfo::~TfrmFileInfo() = default;

void TfrmFileInfo::Execute(const TlvFilesRecord* job) {
  PrepareShow(job);
  exec();
}

void TfrmFileInfo::ClearStreamFields() {
  for (QLineEdit* field : {edtFormat, edtResloution, edtBitRate, edtFrameRate, edtTotalFrame, edtAudioForamt,
                           edtAudioBitRate, edtSampleRate, edtChannel})
    field->clear();
}

void TfrmFileInfo::PrepareShow(const TlvFilesRecord* job) {
  Fill(job);
  // Wider than the standard size where this platform's font needs the room for the name.
  resize(kWindowSize.expandedTo(minimumSizeHint()));
}

void TfrmFileInfo::Fill(const TlvFilesRecord* job) {
  // Each show starts from empty labels and no minimum width, so a short name after a long one does
  // not keep the widened label.
  lblSourceName->clear();
  lblSourceName->setMinimumWidth(0);
  lblFileLength->clear();
  lblSourceName->setToolTip(QString());
  // Fields left from another file would pass for this one's.
  ClearStreamFields();
  btn1->setFocus();
  // Without a job, or when the media libraries do not load, the window shows every field empty.
  if (!job || !CCAVC->LoadMediaLibraries(libraryFolder_.toStdString())) return;

  // Earlier tasks are cleared so that the one added here is the component's only task.
  CCAVC->ClearTasks();
  const std::string fileName = job->SourceFile.toStdString();
  TInputOptions options;
  options.FileName = fileName;
  // A negative task index leaves the stream facts to the component's general probe.
  const int task = CCAVC->AddTask(fileName, &options);
  TAVProbe& probe = CCAVC->Probe();
  // A file the probe cannot open leaves only the cleared fields and no name.
  if (!probe.LoadFile(fileName)) return;
  TAVProbe* streams = task >= 0 ? CCAVC->GetTaskProbe(task, 0) : nullptr;
  if (!streams) streams = &probe;

  lblSourceName->setText(InfoSourceName(job->SourceFile));
  lblSourceName->setToolTip(job->SourceFile);
  // Only paths long enough to be shortened get the wider label.
  if (job->SourceFile.size() > 45) lblSourceName->setMinimumWidth(kShortNameWidth);
  const TFileStreamInfo file = probe.GetFileStreamInfo();
  lblFileLength->setText(DurationText(file.Duration));
  edtFormat->setText(QString::fromStdString(probe.GetFormatName()));

  // The stream index comes from the general probe but the facts from streams, the task's probe
  // when there is one; both must agree on the stream's kind.
  const int v = probe.FirstVideoStream();
  TVideoStreamInfo videoInfo;
  if (v >= 0 && streams->IsVideoStream(v) && streams->GetVideoStreamInfo(v, videoInfo)) {
    edtResloution->setText(QStringLiteral("%1x%2").arg(videoInfo.Width).arg(videoInfo.Height));
    edtBitRate->setText(QString::number(videoInfo.BitRate));
    edtFrameRate->setText(FrameRateText(videoInfo.FrameRateNum, videoInfo.FrameRateDen));
    // Many containers give no stream duration; the file's serves then.
    const int64_t duration = videoInfo.Duration >= 0 ? videoInfo.Duration : file.Duration;
    edtTotalFrame->setText(TotalFrameText(duration, videoInfo.FrameRateNum, videoInfo.FrameRateDen));
  }

  const int a = probe.FirstAudioStream();
  TAudioStreamInfo audioInfo;
  if (a >= 0 && streams->IsAudioStream(a) && streams->GetAudioStreamInfo(a, audioInfo)) {
    edtAudioBitRate->setText(QString::number(audioInfo.BitRate));
    edtSampleRate->setText(QString::number(audioInfo.SampleRate));
    edtChannel->setText(QString::number(audioInfo.Channels));
    // The codec name from the probe's report is preferred; the stream info's CodecName serves when
    // the report has none.
    QString codec = AudioCodecOfReport(QString::fromStdString(probe.DumpFormat()));
    edtAudioForamt->setText(codec.isEmpty() ? QString::fromStdString(audioInfo.CodecName) : codec);
  }
}

// Every way of closing the dialog passes here, so the probed task does not outlive the show.
void TfrmFileInfo::done(int result) {
  CCAVC->ClearTasks();
  QDialog::done(result);
}
