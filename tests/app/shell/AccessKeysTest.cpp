/*
 * Checks that Alt with a letter reaches the intended control, on the main window and on the
 * preferences dialog. Press sends Alt and the key, then waits 250 ms so a button's click animation
 * can finish before the counts are read. Menus open at the first press and command buttons run
 * once, and the preferences Ok and Open each answer only to their own letter.
 */
#include "shell/MainWindow.h"
#include "shell/Preferences.h"
#include "support/AppFixture.h"

#include <QApplication>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>

namespace {

class AccessKeysTest : public AppTest {
protected:
  // The main window comes from AppTest's helper already shown and active, so key presses reach it.
  std::unique_ptr<TfrmMain> MakeWindow() { return ShowActiveMainWindow(); }
  // A button's access key clicks it after a short animation, which the wait lets run.
  static void Press(QWidget* window, Qt::Key key) {
    QTest::keyClick(window, key, Qt::AltModifier);
    QTest::qWait(250);
  }
};

TEST_F(AccessKeysTest, AMenusLetterOpensItAndACommandsLetterRunsIt) {
  auto window = MakeWindow();
  Press(window.get(), Qt::Key_E);
  EXPECT_TRUE(window->mnuEdit->isVisible()) << "the Edit menu opens at the first press";
  window->mnuEdit->close();
  // Opening the menu by its letter must not leave the focus on a button that shares a letter.
  EXPECT_NE(QApplication::focusWidget(), window->BtnEdit) << "no button took the focus instead";
  EXPECT_NE(QApplication::focusWidget(), window->btnExit);

  int starts = 0, exits = 0, edits = 0;
  QObject::connect(window->btnStart, &QToolButton::clicked, [&] { ++starts; });
  // Both Start buttons add to one counter, so a count of 1 shows that the letter ran one command,
  // not two.
  QObject::connect(window->SpeedButton1, &QPushButton::clicked, [&] { ++starts; });
  QObject::connect(window->BtnEdit, &QToolButton::clicked, [&] { ++edits; });
  // The window's own Exit handler is removed, so the press is only counted and does not close the
  // window.
  window->btnExit->disconnect();
  QObject::connect(window->btnExit, &QToolButton::clicked, [&] { ++exits; });
  Press(window.get(), Qt::Key_S);
  EXPECT_EQ(starts, 1) << "both Start buttons are one command, run at the first press";
  Press(window.get(), Qt::Key_D);
  EXPECT_EQ(edits, 1);
  // The files popup is closed so that the next Alt press goes to the window.
  window->pmFiles->close();
  Press(window.get(), Qt::Key_X);
  EXPECT_EQ(exits, 1);
  // The captions keep their letters once the '&' marks are removed.
  EXPECT_EQ(window->BtnEdit->text().remove('&'), "Edit");
  EXPECT_EQ(window->btnExit->text().remove('&'), "Exit");
}

TEST_F(AccessKeysTest, ThePreferencesOkAndOpenHaveLettersOfTheirOwn) {
  TfrmPreference dialog;
  dialog.PrepareShow();
  dialog.show();
  dialog.activateWindow();
  // Access keys act only in the active window, so the test stops unless the dialog becomes active.
  ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
  int opens = 0, oks = 0;
  QObject::connect(dialog.btnOpen, &QPushButton::clicked, [&] { ++opens; });
  QObject::connect(dialog.btnOk, &QPushButton::clicked, [&] { ++oks; });
  // P clicks Open and must not also click Ok.
  Press(&dialog, Qt::Key_P);
  EXPECT_EQ(opens, 1);
  EXPECT_EQ(oks, 0);
  Press(&dialog, Qt::Key_O);
  EXPECT_EQ(oks, 1);
  // Ok's click also stores and hides the dialog.
  EXPECT_FALSE(dialog.isVisible()) << "Ok stored and closed";
  EXPECT_EQ(dialog.btnOpen->text().remove('&'), "Open");
}

}  // namespace
