#pragma once
#include <QString>
#include <QStringList>

class QWidget;

enum class TMsgIcon { Information, Warning, Error, Question };
enum class TMsgButtons { Ok, YesNo };
enum class TMsgResult { Ok, Yes, No, Closed };

// Every conversation with the desktop goes through this one service: message boxes and questions, the
// open-file dialog, the folder chooser, opening folders and web pages, and powering the computer off.
// Tests install a scripted double instead of the Qt implementation.
class TDesktop {
public:
  virtual ~TDesktop() = default;
  virtual TMsgResult MessageBox(QWidget* parent, const QString& text, const QString& caption, TMsgIcon icon,
                                TMsgButtons buttons) = 0;
  // The chosen files, empty when cancelled.
  virtual QStringList ChooseOpenFiles(QWidget* parent, const QString& caption, const QString& filter) = 0;
  // Shows the folder chooser modally; its result afterwards: a folder, or empty.
  virtual QString ChooseFolder(QWidget* parent) = 0;
  virtual bool OpenFolder(const QString& path, bool maximised) = 0;
  virtual bool OpenUrl(const QString& url) = 0;
  virtual bool PowerOff() = 0;
  // Whether the folder lies on an optical disc (iso9660 or udf file system).
  virtual bool IsOnOpticalDisc(const QString& path) = 0;
};

// The service in use: the Qt implementation unless another was installed.
TDesktop& Desktop();
// Installs a service (not owned); nullptr goes back to the Qt implementation.
void SetDesktop(TDesktop* desktop);
