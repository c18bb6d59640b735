#pragma once
#include <QDialog>

class QLabel;
class QPushButton;

// The about window: product picture, title and version, legal text and a link to the product page.
class TfrmAbout : public QDialog {
  Q_OBJECT
public:
  explicit TfrmAbout(QWidget* parent = nullptr);

  // Shows the window modally.
  void Execute();
  // Everything a show does before the window appears: size, the link, title and version, caption.
  void PrepareShow();

  QLabel *img1, *lblAppNameVer, *lblCopyright, *lblRights, *lblWebSite;
  QPushButton* btn1;
};
