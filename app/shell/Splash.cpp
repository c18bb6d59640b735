/*
 * Shows the edition's cover picture as a borderless, always-on-top splash and closes it once the
 * main window is visible. ShowCentred sizes and places the splash and starts a one-second timer
 * whose ticks check on the main window; closing deletes the widget.
 */
#include "shell/Splash.h"

#include "shell/Edition.h"

#include "skin/Controls.h"

#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

TfrmCover::TfrmCover(const QString& folder)
    : QWidget(nullptr, Qt::SplashScreen | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint) {
  setObjectName("frmCover");
  setAttribute(Qt::WA_DeleteOnClose);
  imgCover = Named<QLabel>("imgCover", this);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(imgCover);

  QPixmap picture(Edition().BuiltInCover);
  const QString file = QDir(folder).filePath(Edition().SplashFile);
  // A splash file that exists but fails to load leaves the built-in cover in place.
  if (QFileInfo(file).isFile()) {
    QPixmap fromFile(file);
    if (!fromFile.isNull()) picture = fromFile;
  }
  imgCover->setPixmap(picture);

  tmr1 = Named<QTimer>("tmr1", this);
  tmr1->setInterval(1000);
  connect(tmr1, &QTimer::timeout, this, &TfrmCover::tmr1Timer);
}

void TfrmCover::ShowCentred() {
  const QSize size = imgCover->pixmap().size();
  setFixedSize(size);
  // For a 400x300 picture on a screen centred at (960,540), the top-left corner lands at
  // (760,390).
  if (QScreen* screen = this->screen()) move(screen->geometry().center() - QPoint(size.width() / 2, size.height() / 2));
  show();
  // Paints at once, before the event loop runs.
  repaint();
  tmr1->start();
}

void TfrmCover::tmr1Timer() {
  if (mainWindow_ && mainWindow_->isVisible()) {
    tmr1->stop();
    close();
  }
}
