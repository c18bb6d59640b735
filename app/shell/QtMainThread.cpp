#include "shell/QtMainThread.h"

#include "Platform/MainThread.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QMetaObject>

void InstallQtMainThreadHooks() {
  InitMainThread();
  QCoreApplication* app = QCoreApplication::instance();
  SetSynchronizeWakeUpHook([app] {
    QMetaObject::invokeMethod(app, [] { CheckSynchronize(); }, Qt::QueuedConnection);
  });
  SetWaitServingEventHook([] { QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents); });
}
