/*
 * Shows an error that nothing caught in a message box: engine errors with the warning icon, others
 * with the error icon, under the edition object's title or, before one exists, the compiled
 * edition's. The application's notify() sends here every exception thrown by an event handler.
 */
#include "shell/ErrorDisplay.h"

#include "FFmpegLoader/LavError.h"
#include "shell/Desktop.h"
#include "shell/Edition.h"

QString ErrorDisplayText(const QString& message) {
  // Compares UTF-16 codes: "Disk full" becomes "Disk full.", while text ending in "." or "!" is
  // left as it is.
  if (!message.isEmpty() && message.back() > QChar('.')) return message + ".";
  return message;
}

void ShowUncaughtError(std::exception_ptr error) {
  const QString caption = GlobalObject() ? GlobalObject()->AppTitle() : Edition().AppTitle;
  TMsgIcon icon = TMsgIcon::Error;
  QString message;
  try {
    // Rethrown so that the catch clauses sort the error by its type.
    std::rethrow_exception(error);
  } catch (const FFmpegException& engineError) {
    icon = TMsgIcon::Warning;
    message = QString::fromStdString(engineError.what());
  } catch (const std::exception& otherError) {
    message = QString::fromStdString(otherError.what());
  } catch (...) {
    message = "Unknown error";
  }
  Desktop().MessageBox(QApplication::activeWindow(), ErrorDisplayText(message), caption, icon, TMsgButtons::Ok);
}

TKelvoApplication::TKelvoApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool TKelvoApplication::notify(QObject* receiver, QEvent* event) {
  try {
    return QApplication::notify(receiver, event);
  } catch (...) {
    ShowUncaughtError(std::current_exception());
    // The event counts as not handled; the program carries on.
    return false;
  }
}
