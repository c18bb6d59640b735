#include "shell/QtMainThread.h"

#include "Platform/MainThread.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QMetaObject>
#include <QTimer>

void InstallQtMainThreadHooks() {
  InitMainThread();
  // A worker restarts a zero-length timer of the main thread by name, so that the queued call is made, run and
  // freed inside Qt alone (a functor of ours made on the worker and freed on the main thread would cross over a
  // lock that ThreadSanitizer cannot see in the uninstrumented Qt). Wake-ups that come together run once.
  auto* serve = new QTimer(QCoreApplication::instance());
  serve->setSingleShot(true);
  serve->setInterval(0);
  QObject::connect(serve, &QTimer::timeout, [] { CheckSynchronize(); });
  SetSynchronizeWakeUpHook([serve] { QMetaObject::invokeMethod(serve, "start", Qt::QueuedConnection); });
  SetWaitServingEventHook([] { QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents); });
}
