/*
 * Provides the Qt implementation of the desktop service and the process-wide accessor that hands
 * it out. Desktop() returns whatever SetDesktop installed, or else one TQtDesktop built on first
 * use, so a test double can take its place; passing null brings back the Qt one. Each method maps
 * the service's enums and requests onto a Qt dialog, QDesktopServices or a detached process.
 */
#include "shell/QtDesktop.h"

#include "shell/FolderChooser.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QMessageBox>
#include <QProcess>
#include <QStorageInfo>
#include <QUrl>

namespace {
TDesktop* installed = nullptr;
}

TDesktop& Desktop() {
  static TQtDesktop qtDesktop;
  return installed ? *installed : qtDesktop;
}

void SetDesktop(TDesktop* desktop) { installed = desktop; }

TQtDesktop::~TQtDesktop() = default;  // the chooser belongs to its parent window

TMsgResult TQtDesktop::MessageBox(QWidget* parent, const QString& text, const QString& caption, TMsgIcon icon,
                                  TMsgButtons buttons) {
  QMessageBox box(parent);
  box.setWindowTitle(caption);
  box.setText(text);
  switch (icon) {
    case TMsgIcon::Information: box.setIcon(QMessageBox::Information); break;
    case TMsgIcon::Warning: box.setIcon(QMessageBox::Warning); break;
    case TMsgIcon::Error: box.setIcon(QMessageBox::Critical); break;
    case TMsgIcon::Question: box.setIcon(QMessageBox::Question); break;
  }
  if (buttons == TMsgButtons::YesNo) {
    box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
    box.setDefaultButton(QMessageBox::Yes);
  } else {
    box.setStandardButtons(QMessageBox::Ok);
  }
  // Any exec result other than the buttons offered maps to Closed.
  switch (box.exec()) {
    case QMessageBox::Ok: return TMsgResult::Ok;
    case QMessageBox::Yes: return TMsgResult::Yes;
    case QMessageBox::No: return TMsgResult::No;
    default: return TMsgResult::Closed;
  }
}

QStringList TQtDesktop::ChooseOpenFiles(QWidget* parent, const QString& caption, const QString& filter) {
  // A filter's label is shown without its patterns: case-free patterns ("*.[aA][vV][iI]") are for matching.
  return QFileDialog::getOpenFileNames(parent, caption, QString(), filter, nullptr, QFileDialog::HideNameFilterDetails);
}

QString TQtDesktop::ChooseFolder(QWidget* parent) {
  // The chooser is built only once, with the first caller's window as its parent; later calls
  // reuse it and ignore their own parent.
  if (!chooser_) chooser_ = new TfmDirectory(parent);
  chooser_->Execute();
  return chooser_->Result();
}

bool TQtDesktop::OpenFolder(const QString& path, bool maximised) {
  // The file manager decides its own window state; a maximised request has no portable equivalent.
  Q_UNUSED(maximised);
  return QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

bool TQtDesktop::OpenUrl(const QString& url) { return QDesktopServices::openUrl(QUrl(url)); }

// True only means that systemctl was started, not that the machine powers off.
bool TQtDesktop::PowerOff() { return QProcess::startDetached("systemctl", {"poweroff"}); }

bool TQtDesktop::IsOnOpticalDisc(const QString& path) { return IsOpticalDiscFileSystem(path); }

bool IsOpticalDiscFileSystem(const QString& path) {
  const QStorageInfo storage(path);
  if (!storage.isValid()) return false;
  const QByteArray type = storage.fileSystemType().toLower();
  // The type is compared in lower case, so a mount reported as UDF also counts; a path without
  // valid storage is never on a disc.
  return type == "iso9660" || type == "udf";
}
