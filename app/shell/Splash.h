#pragma once
#include <QPixmap>
#include <QPointer>
#include <QWidget>

class QLabel;
class QTimer;

// The splash window: the edition's picture, borderless and centred, until the main window shows.
class TfrmCover : public QWidget {
  Q_OBJECT
public:
  // Looks for the edition's splash file in the given folder (the executable's folder).
  explicit TfrmCover(const QString& folder);

  // The splash closes at the first timer tick at which this window is showing.
  void SetMainWindow(QWidget* window) { mainWindow_ = window; }
  // Sizes to the picture and centres on the screen.
  void ShowCentred();

  QLabel* imgCover = nullptr;
  QTimer* tmr1 = nullptr;

private:
  void tmr1Timer();
  QPointer<QWidget> mainWindow_;
};
