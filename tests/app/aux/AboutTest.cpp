/*
 * Checks the about dialog after PrepareShow: its title, the version text added unchanged after the
 * application title, a 33×33 image and a minimum size. Its website label shows the product address
 * but does not open links itself. A click on the label must add exactly that address to
 * desktop.OpenedUrls, and the dialog's button hides it.
 */
#include "aux/About.h"

#include "support/AppFixture.h"

#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>

namespace {

using AboutTest = AppTest;

// Sends a left press and then a release straight to the widget with sendEvent, so the label's link
// handling runs at once without a real mouse; the global point is mapped from the local one so
// both agree.
void Click(QWidget* widget, QPoint at) {
  const QPointF local(at), global(widget->mapToGlobal(at));
  QMouseEvent press(QEvent::MouseButtonPress, local, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(widget, &press);
  QMouseEvent release(QEvent::MouseButtonRelease, local, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(widget, &release);
}

TEST_F(AboutTest, ShowsTitleVersionAndProductPage) {
  // The spaces on both sides are kept on purpose: the label must show them exactly as given, after
  // the title.
  global->SetVersionText(" 3.300 ");
  TfrmAbout about;
  about.PrepareShow();
  about.show();
  EXPECT_EQ(about.windowTitle(), "About");
  EXPECT_EQ(about.lblAppNameVer->text(), global->AppTitle() + " 3.300 ");
  EXPECT_EQ(about.findChild<QLabel*>("lblAppNameVer"), about.lblAppNameVer);
  EXPECT_EQ(about.findChild<QLabel*>("img1")->size(), QSize(33, 33));
  EXPECT_FALSE(about.img1->pixmap().isNull());
  EXPECT_GE(about.width(), 360);
  EXPECT_GE(about.height(), 190);

  ASSERT_FALSE(global->ProductURL().isEmpty());
  QLabel* link = about.lblWebSite;
  EXPECT_TRUE(link->text().contains(">" + global->ProductURL() + "<")) << link->text().toStdString();
  // With openExternalLinks off, the address can only reach OpenedUrls through the dialog's own
  // handler; a point 4 pixels into the contents at mid-height falls on the link text.
  EXPECT_FALSE(link->openExternalLinks());
  Click(link, QPoint(link->contentsRect().left() + 4, link->height() / 2));
  EXPECT_EQ(desktop.OpenedUrls, QStringList{global->ProductURL()});

  about.findChild<QPushButton*>("btn1")->click();
  EXPECT_FALSE(about.isVisible());
}

}  // namespace
