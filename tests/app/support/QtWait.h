#pragma once
#include <QApplication>
#include <QElapsedTimer>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <functional>

// Serves the event loop until the predicate holds; false when it still does not after `milliseconds`.
inline bool WaitUntil(const std::function<bool()>& predicate, int milliseconds = 20000) {
  QElapsedTimer timer;
  timer.start();
  while (!predicate()) {
    if (timer.elapsed() > milliseconds) return false;
    QTest::qWait(10);
  }
  return true;
}

// Runs `act` on the modal dialog of type T as soon as one is up, for code that shows it with exec(): a
// single-shot timer could fire early, while the code still prepares the dialog and serves events.
template <class T>
void WhenModal(std::function<void(T*)> act) {
  auto* timer = new QTimer;
  timer->setInterval(20);
  QObject::connect(timer, &QTimer::timeout, [timer, act] {
    auto* dialog = qobject_cast<T*>(QApplication::activeModalWidget());
    if (!dialog || !dialog->isVisible()) return;
    timer->stop();
    timer->deleteLater();
    act(dialog);
  });
  timer->start();
}
