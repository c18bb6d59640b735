#pragma once
#include <QDialog>
#include <QString>

class QLabel;
class QProgressBar;
class QPushButton;
class THttpFetch;

// Fetches the new version's package with a progress bar; "&Stop" gives up.
class TfrmDownload : public QDialog {
  Q_OBJECT
public:
  explicit TfrmDownload(QWidget* parent = nullptr);

  // Shows the window while fetching the address and saves the bytes as appTitle + ".deb" in the folder
  // (the user's download folder when empty). Reports "OK" or "Can't download file!". Gives the saved file,
  // or empty after a failure or a stop.
  QString Execute(const QString& url, const QString& folder, const QString& appTitle);
  void Stop();

  QLabel* lblStatus;
  QProgressBar* pb1;
  QPushButton* btnStop;

  static constexpr int kReadTimeoutMs = 3000;

protected:
  void reject() override;

private:
  THttpFetch* fetch_;
  bool stopped_ = false;
};

// The user's download folder.
QString DefaultDownloadFolder();
