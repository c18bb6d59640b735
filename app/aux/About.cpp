/*
 * Builds the about window once in the constructor: a drawn product picture, four labels stacked
 * beside it and an Ok button that accepts. The texts that depend on the running program (title,
 * version, product address) are filled by PrepareShow at each show, which Execute runs before the
 * modal loop.
 */
#include "aux/About.h"

#include "shell/Desktop.h"
#include "shell/Edition.h"

#include "skin/Controls.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
const QSize kSize(360, 190);
constexpr int kPictureSize = 33;

// The product picture, drawn rather than loaded so the window needs no file.
QPixmap ProductPicture(int size) {
  QPixmap picture(size, size);
  // The transparent fill keeps the corners outside the rounded square see-through.
  picture.fill(Qt::transparent);
  QPainter painter(&picture);
  painter.setRenderHint(QPainter::Antialiasing);
  // Inset by half a pixel so the one-pixel outline falls on pixel centres inside the picture: for
  // size 33 the square spans 0.5 to 32.5.
  const QRectF square(0.5, 0.5, size - 1.0, size - 1.0);
  QLinearGradient face(square.topLeft(), square.bottomRight());
  face.setColorAt(0, QColor(0x3C, 0x8D, 0xDE));
  face.setColorAt(1, QColor(0x1B, 0x4F, 0x9C));
  painter.setPen(QPen(QColor(0x14, 0x3C, 0x78), 1));
  painter.setBrush(face);
  painter.drawRoundedRect(square, size / 5.0, size / 5.0);
  QPainterPath triangle;
  // For size 33 the triangle runs from (12.54, 8.91) down to (12.54, 24.09) and points right to
  // (24.75, 16.5).
  triangle.moveTo(size * 0.38, size * 0.27);
  triangle.lineTo(size * 0.38, size * 0.73);
  triangle.lineTo(size * 0.75, size * 0.50);
  triangle.closeSubpath();
  painter.setPen(Qt::NoPen);
  painter.setBrush(Qt::white);
  painter.drawPath(triangle);
  return picture;
}
}  // namespace

TfrmAbout::TfrmAbout(QWidget* parent) : QDialog(parent) {
  setObjectName("frmAbout");
  setWindowTitle("About");

  img1 = Named<QLabel>("img1", this);
  img1->setFixedSize(kPictureSize, kPictureSize);
  img1->setPixmap(ProductPicture(kPictureSize));

  lblAppNameVer = Named<QLabel>("lblAppNameVer", this);
  QFont titleFont = lblAppNameVer->font();
  titleFont.setBold(true);
  lblAppNameVer->setFont(titleFont);
  lblCopyright = Named<QLabel>("lblCopyright", this, "Copyright \u00A9 2026 Kelvo.");
  lblRights = Named<QLabel>("lblRights", this, "All rights reserved.");

  lblWebSite = Named<QLabel>("lblWebSite", this);
  lblWebSite->setTextFormat(Qt::RichText);
  lblWebSite->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
  lblWebSite->setCursor(Qt::PointingHandCursor);
  // Pages open through the desktop service so tests see them and nothing bypasses it.
  lblWebSite->setOpenExternalLinks(false);
  // The lambda captures nothing: the address comes with the signal.
  connect(lblWebSite, &QLabel::linkActivated, this, [](const QString& link) { Desktop().OpenUrl(link); });

  btn1 = Named<QPushButton>("btn1", this, "&Ok");
  btn1->setDefault(true);
  connect(btn1, &QPushButton::clicked, this, &QDialog::accept);

  auto* text = new QVBoxLayout;
  text->addWidget(lblAppNameVer);
  text->addSpacing(4);
  text->addWidget(lblCopyright);
  text->addWidget(lblRights);
  text->addSpacing(4);
  text->addWidget(lblWebSite);
  auto* top = new QHBoxLayout;
  top->addWidget(img1, 0, Qt::AlignTop);
  top->addSpacing(8);
  // Stretch 1 gives the text column any extra width.
  top->addLayout(text, 1);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(btn1);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(top);
  layout->addStretch(1);
  layout->addLayout(buttons);
}

void TfrmAbout::Execute() {
  PrepareShow();
  exec();
}

void TfrmAbout::PrepareShow() {
  lblAppNameVer->setMinimumWidth(300);
  lblCopyright->setMinimumWidth(160);
  lblRights->setMinimumWidth(160);
  // With no global object the link and the title stay empty.
  const TGlobalObject* global = GlobalObject();
  const QString url = global ? global->ProductURL() : QString();
  // The escaped address fills both %1, as the link target and as its shown text.
  lblWebSite->setText(QString("<a href=\"%1\" style=\"color: #0000ff;\">%1</a>").arg(url.toHtmlEscaped()));
  lblAppNameVer->setText(global ? global->AppTitle() + global->VersionText() : QString());
  setWindowTitle("About");
  // expandedTo takes the larger of each dimension, so the window opens at 360 by 190 unless its
  // content needs more.
  resize(kSize.expandedTo(minimumSizeHint()));
}
