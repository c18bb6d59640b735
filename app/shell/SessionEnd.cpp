#include "shell/SessionEnd.h"

#include "shell/MainWindow.h"

#include <QApplication>
#include <QPointer>
#include <QSocketNotifier>
#include <QTimer>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {

// A handler may only write: the main thread reads the pipe through its event loop.
int signalPipe[2] = {-1, -1};

void WriteSignalByte(int) {
  const int saved = errno;
  const char byte = 1;
  [[maybe_unused]] const ssize_t written = write(signalPipe[1], &byte, 1);
  errno = saved;
}

void CloseWhenNoModal(QPointer<TfrmMain> window) {
  if (!window) return;
  // Closing the progress window waits for the batch's stop and serves events meanwhile, this timer's among
  // them: the nested call only tries again later.
  static bool closingModal = false;
  QWidget* modal = QApplication::activeModalWidget();
  if (modal || closingModal) {
    if (modal && !closingModal) {
      closingModal = true;
      modal->close();
      closingModal = false;
    }
    QTimer::singleShot(20, window, [window] { CloseWhenNoModal(window); });
    return;
  }
  window->CloseForUpgrade = true;  // closes as for an upgrade: nobody is there to answer the question
  if (window->close()) QApplication::quit();
}

}  // namespace

void CloseOnTerminationSignals(TfrmMain& window) {
  if (signalPipe[0] >= 0 || pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
  auto* notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, &window);
  QObject::connect(notifier, &QSocketNotifier::activated, &window, [&window] {
    char bytes[16];
    while (read(signalPipe[0], bytes, sizeof bytes) > 0) {
    }
    // A second signal while the first one's close is under way changes nothing.
    static bool requested = false;
    if (requested) return;
    requested = true;
    CloseWhenNoModal(&window);
  });
  struct sigaction action = {};
  action.sa_handler = WriteSignalByte;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (int signalNumber : {SIGTERM, SIGINT, SIGHUP}) sigaction(signalNumber, &action, nullptr);
}
