#pragma once
#include <QDialog>
#include <QString>

#include <cstdint>
#include <initializer_list>
#include <memory>

class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class TFFTranscoder;
struct TlvFilesRecord;

// The media information window: name, duration and container of a job's source file, and the facts of its
// first video and first audio stream. It opens the file with a transcoding component of its own.
class TfrmFileInfo : public QDialog {
  Q_OBJECT
public:
  // The media libraries come from libraryFolder when it holds them.
  explicit TfrmFileInfo(QString libraryFolder, QWidget* parent = nullptr);
  ~TfrmFileInfo() override;

  // Shows the window modally for a job; null when the job list is empty.
  void Execute(const TlvFilesRecord* job);
  // Everything a show does before the window appears.
  void PrepareShow(const TlvFilesRecord* job);

  QLabel *lblSourceName, *lblFileLength;
  QGroupBox *grpVideo, *grpAudio;
  QLineEdit *edtFormat, *edtResloution, *edtBitRate, *edtFrameRate, *edtTotalFrame;
  QLineEdit *edtAudioForamt, *edtAudioBitRate, *edtSampleRate, *edtChannel;
  QPushButton* btn1;

protected:
  void done(int result) override;

private:
  struct TField {
    const char* Name;
    const char* Caption;
    QLineEdit** Edit;
  };
  // A group of captioned read-only fields.
  QGroupBox* FieldGroup(const char* name, const QString& title, std::initializer_list<TField> fields);
  void Fill(const TlvFilesRecord* job);
  void ClearStreamFields();

  QString libraryFolder_;
  std::unique_ptr<TFFTranscoder> CCAVC;
};

// "125.045 Second" for 125 045 678 µs; empty for a duration that is not known.
QString DurationText(int64_t microseconds);
// The frame rate num/den: whole numbers as they are, others with two decimals; empty when not known.
QString FrameRateText(int num, int den);
// The number of frames in a duration at the frame rate num/den, rounded; empty when either is not known.
QString TotalFrameText(int64_t microseconds, int num, int den);
// The source path as the window shows it: up to 45 characters whole, longer ones as their first 40
// characters, "..", the extension and two blanks.
QString InfoSourceName(const QString& path);
// The codec name of the first audio stream line of a probe report ("Audio: aac (LC), 44100 Hz" → "aac").
QString AudioCodecOfReport(const QString& report);
