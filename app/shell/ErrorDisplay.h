#pragma once
#include <QApplication>

#include <exception>

// The message of an uncaught error as shown: "." added when the text ends in a character that sorts
// after "." (a letter, a digit, "?"), unchanged otherwise.
QString ErrorDisplayText(const QString& message);

// Shows an error that nothing caught: engine errors with the warning icon, others with the error icon,
// both with the application's title as caption. The program carries on.
void ShowUncaughtError(std::exception_ptr error);

// The application object: its notify() is where errors thrown by event handlers are caught and shown.
class TKelvoApplication : public QApplication {
public:
  TKelvoApplication(int& argc, char** argv);
  bool notify(QObject* receiver, QEvent* event) override;
};
