#include "profiles/ProfileList.h"

#include "Platform/IniFile.h"
#include "preview/VideoPanel.h"
#include "shell/MainWindow.h"
#include "skin/Controls.h"
#include "support/AppFixture.h"

#include <QApplication>
#include <QCursor>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <filesystem>
#include <memory>
#include <vector>

namespace {

// The three controls of a picker on a plain window, for catalogues and sizes the main window does not have.
struct TPickerHost {
  QWidget window;
  QLineEdit* edt1;
  QToolButton* imgbtn1;
  QPushButton* other;
  QListWidget* lst1;
  TProfileList* picker;

  explicit TPickerHost(const TCatalogue& catalogue, const TProfileListPolicy& policy = TProfileListPolicy::MainWindow(),
                       int fieldTop = 440) {
    window.setGeometry(50, 50, 600, 500);
    other = Named<QPushButton>("other", &window, "Other");
    other->setGeometry(10, 470, 80, 24);
    edt1 = Named<QLineEdit>("edt1", &window);
    edt1->setGeometry(100, fieldTop, 300, 24);
    imgbtn1 = Named<QToolButton>("imgbtn1", &window);
    imgbtn1->setGeometry(402, fieldTop, 24, 24);
    lst1 = Named<QListWidget>("lst1", &window);
    picker = new TProfileList(lst1, edt1, imgbtn1, policy, &window, catalogue);
    picker->BuildCatalogue();
    window.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
  }
};

class ProfileListTest : public AppTest {
protected:
  std::unique_ptr<TfrmMain> ShowMainWindow() {
    auto window = MakeMainWindow();
    window->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    QApplication::processEvents();
    return window;
  }

  std::string Stored(const char* section, const char* key) {
    return TIniFile(SettingsFile().toStdString()).ReadString(section, key, "<absent>");
  }

  static QStringList Captions(const QListWidget* list) {
    QStringList captions;
    for (int row = 0; row < list->count(); ++row) captions << list->item(row)->text();
    return captions;
  }

  static int RowOf(const QListWidget* list, const QString& caption) {
    for (int row = 0; row < list->count(); ++row)
      if (list->item(row)->text() == caption) return row;
    return -1;
  }

  // A point on a row, x pixels from the viewport's left edge; the row is scrolled into view first.
  static QPoint OnRow(QListWidget* list, int row, int x) {
    list->scrollToItem(list->item(row));
    return {x, list->visualItemRect(list->item(row)).center().y()};
  }

  // A left click, pressed and released at one point of the list.
  static void ClickRow(QListWidget* list, int row, int x) {
    const QPoint at = OnRow(list, row, x);
    QTest::mousePress(list->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseRelease(list->viewport(), Qt::LeftButton, {}, at);
  }

  // The events of a real double click: press, release, press, double click, release.
  static void DoubleClickRow(QListWidget* list, int row, int x) {
    const QPoint at = OnRow(list, row, x);
    QTest::mousePress(list->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseRelease(list->viewport(), Qt::LeftButton, {}, at);
    QTest::mousePress(list->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseRelease(list->viewport(), Qt::LeftButton, {}, at);
  }

  static QStringList CategoryCaptions(const TCatalogue& catalogue) {
    QStringList captions;
    for (const auto& category : catalogue) captions << category.Caption;
    return captions;
  }
};

constexpr int kOnGlyph = 8;
constexpr int kOnCaption = 80;

TEST_F(ProfileListTest, BuildShowsTheStoredCollapsedStatesAndCaption) {
  const QStringList mobile = VideoCatalogue()[14].Profiles;
  struct {
    const char* Name;
    std::vector<std::pair<const char*, const char*>> Catalogue;  // "lstformat" keys
    const char* FormatName;                                      // nullptr: not stored
    const char* FormatCode;                                      // nullptr: not stored
    int Rows;
    const char* Shown;
    int Selected;
  } cases[] = {
      // A stored caption that names no profile gives way to the caption of the profile in effect.
      {"first run", {}, nullptr, nullptr, 28, "iPod Video H.264 (*.mp4)", -1},
      {"mobile phone open", {{"14", "0"}}, nullptr, nullptr, 34, "iPod Video H.264 (*.mp4)", -1},
      {"unknown caption", {{"27", "0"}}, "Gone (*.xyz)", "2706", 35, "AC-3 Audio Codec (*.ac3)", 34},
      {"unknown caption and code", {}, "Gone (*.xyz)", "9999", 28, "Gone (*.xyz)", -1},
      {"stored caption, other case and blanks", {{"4", "0"}}, "  psp h.264/avc VIDEO (*.mp4) ", nullptr, 33,
       "  psp h.264/avc VIDEO (*.mp4) ", 8},
      {"stored caption of a collapsed category", {{"4", "1"}}, "PSP H.264/AVC Video (*.mp4)", nullptr, 28,
       "PSP H.264/AVC Video (*.mp4)", -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    std::filesystem::remove(SettingsFile().toStdString());
    for (const auto& [key, value] : c.Catalogue) WriteSetting(key, value, "lstformat");
    if (c.FormatName) WriteSetting("FormatName", c.FormatName);
    if (c.FormatCode) WriteSetting("FormatCode", c.FormatCode);
    auto window = ShowMainWindow();
    QListWidget* list = window->lst1;
    EXPECT_FALSE(list->isVisible());
    EXPECT_EQ(list->count(), c.Rows);
    EXPECT_EQ(window->edt1->text(), c.Shown);
    EXPECT_EQ(list->currentRow(), c.Selected);
    EXPECT_EQ(list->selectedItems().size(), c.Selected < 0 ? 0 : 1);
    // Every category is there in catalogue order, each followed by its profiles when it is open.
    QStringList categories;
    for (int row = 0; row < list->count(); ++row) {
      const TItemInfo info = window->ProfileList->RowInfo(row);
      EXPECT_NE(info.IsCategory, info.IsProfile);
      if (info.IsCategory) categories << list->item(row)->text();
    }
    EXPECT_EQ(categories, CategoryCaptions(VideoCatalogue()));
    // The table of captions holds the whole catalogue whatever is open.
    EXPECT_EQ(window->ProfileList->ProfileNames()[14][5], mobile[5]);
    EXPECT_TRUE(window->ProfileList->ProfileNames()[14][6].isEmpty());
    EXPECT_TRUE(window->ProfileList->ProfileNames()[28][0].isEmpty());
  }
  // With "Mobile Phone" open its six profiles follow it, with their format codes.
  std::filesystem::remove(SettingsFile().toStdString());
  WriteSetting("14", "0", "lstformat");
  auto window = ShowMainWindow();
  EXPECT_EQ(Captions(window->lst1).mid(15, 6), mobile);
  for (int p = 0; p < 6; ++p) {
    const TItemInfo info = window->ProfileList->RowInfo(15 + p);
    EXPECT_TRUE(info.IsProfile);
    EXPECT_EQ(info.Code, 1400 + p);
  }
  EXPECT_TRUE(window->ProfileList->RowInfo(21).IsCategory);
  EXPECT_EQ(window->lst1->item(21)->text(), "BlackBerry");
}

TEST_F(ProfileListTest, GlyphPressesInsertAndRemoveExactlyTheCategorysProfiles) {
  WriteSetting("5", "0", "lstformat");  // "Sony PS3" open, right below "Sony PSP"
  auto window = ShowMainWindow();
  QListWidget* list = window->lst1;
  window->imgbtn1->click();
  ASSERT_TRUE(list->isVisible());
  const QStringList before = Captions(list);
  ASSERT_EQ(before.size(), 32);

  // A press on the caption of a category chooses nothing and opens nothing.
  ClickRow(list, 4, kOnCaption);
  EXPECT_EQ(Captions(list), before);
  EXPECT_TRUE(list->isVisible());

  ClickRow(list, 4, kOnGlyph);
  QStringList expanded = before;
  for (int p = 0; p < 5; ++p) expanded.insert(5 + p, VideoCatalogue()[4].Profiles[p]);
  EXPECT_EQ(Captions(list), expanded);
  for (int p = 0; p < 5; ++p) EXPECT_EQ(window->ProfileList->RowInfo(5 + p).Code, 400 + p);
  EXPECT_FALSE(window->ProfileList->RowInfo(4).Collapsed);
  EXPECT_TRUE(list->isVisible());

  // Collapsing removes its rows only: the open category after it keeps its own.
  ClickRow(list, 4, kOnGlyph);
  EXPECT_EQ(Captions(list), before);
  EXPECT_TRUE(window->ProfileList->RowInfo(4).Collapsed);
  EXPECT_EQ(list->item(6)->text(), VideoCatalogue()[5].Profiles[0]);

  // Collapsing the last category leaves the rows before it alone.
  const int audio = RowOf(list, "General Audio formates");
  ClickRow(list, audio, kOnGlyph);
  EXPECT_EQ(list->count(), 39);
  EXPECT_EQ(list->item(38)->text(), "AC-3 Audio Codec (*.ac3)");
  ClickRow(list, audio, kOnGlyph);
  EXPECT_EQ(Captions(list), before);
}

TEST_F(ProfileListTest, DoubleClicksToggleFromTheCaptionOnly) {
  auto window = ShowMainWindow();
  QListWidget* list = window->lst1;
  window->imgbtn1->click();
  DoubleClickRow(list, 1, kOnCaption);
  EXPECT_EQ(list->count(), 33);
  EXPECT_FALSE(window->ProfileList->RowInfo(1).Collapsed);
  DoubleClickRow(list, 1, kOnCaption);
  EXPECT_EQ(list->count(), 28);
  // On the glyph each press toggles: the category ends as it was.
  DoubleClickRow(list, 1, kOnGlyph);
  EXPECT_EQ(list->count(), 28);
  EXPECT_TRUE(window->ProfileList->RowInfo(1).Collapsed);
  EXPECT_TRUE(list->isVisible());
}

TEST_F(ProfileListTest, APressOnAProfileRowChoosesItStoresItAndClosesTheList) {
  WriteSetting("4", "0", "lstformat");
  auto window = ShowMainWindow();
  QListWidget* list = window->lst1;
  QSignalSpy changed(window->ProfileList, &TProfileList::ProfileChanged);
  window->imgbtn1->click();
  const int row = RowOf(list, "PSP H.264/AVC Video (*.mp4)");
  ASSERT_EQ(row, 8);
  ClickRow(list, row, kOnCaption);
  EXPECT_EQ(Stored("settings", "FormatCode"), "403");
  EXPECT_EQ(Stored("settings", "FormatName"), "PSP H.264/AVC Video (*.mp4)");
  EXPECT_EQ(window->edt1->text(), "PSP H.264/AVC Video (*.mp4)");
  EXPECT_EQ(window->ProfileList->CurrentFormatCode(), "403");
  EXPECT_EQ(window->FormatCode, 403);
  EXPECT_EQ(window->FormatName, "PSP H.264/AVC Video (*.mp4)");
  EXPECT_FALSE(list->isVisible());
  ASSERT_EQ(changed.size(), 1);
  EXPECT_EQ(changed[0][0].toString(), "403");

  // Choosing what is shown already stores it again but does not refill anything.
  window->imgbtn1->click();
  EXPECT_EQ(list->currentRow(), row);
  ClickRow(list, row, kOnGlyph);
  EXPECT_FALSE(list->isVisible());
  EXPECT_EQ(changed.size(), 1);

  // Another profile changes the field again, even on the glyph column of a profile row.
  window->imgbtn1->click();
  ClickRow(list, 5, kOnGlyph);
  EXPECT_EQ(Stored("settings", "FormatCode"), "400");
  ASSERT_EQ(changed.size(), 2);
  EXPECT_EQ(changed[1][0].toString(), "400");
}

TEST_F(ProfileListTest, TheFieldAndTheButtonOpenAndCloseTheList) {
  WriteSetting("2", "0", "lstformat");
  WriteSetting("FormatName", "Apple H.264 (320 x 240) (*.mp4)");
  auto window = ShowMainWindow();
  QListWidget* list = window->lst1;

  QTest::mouseClick(window->edt1, Qt::LeftButton);
  ASSERT_TRUE(list->isVisible());
  EXPECT_EQ(list->currentItem()->text(), "Apple H.264 (320 x 240) (*.mp4)");
  EXPECT_TRUE(list->hasFocus());
  // The pointer rests on the selected row.
  const QRect selected = list->visualItemRect(list->currentItem());
  EXPECT_TRUE(selected.contains(list->viewport()->mapFromGlobal(QCursor::pos())));
  QTest::mouseClick(window->edt1, Qt::LeftButton);
  EXPECT_FALSE(list->isVisible());

  // The button shows the stored caption again, whatever the field held.
  window->edt1->setText("something else");
  QTest::mouseClick(window->imgbtn1, Qt::LeftButton);
  EXPECT_TRUE(list->isVisible());
  EXPECT_EQ(window->edt1->text(), "Apple H.264 (320 x 240) (*.mp4)");
  QTest::mouseClick(window->imgbtn1, Qt::LeftButton);
  EXPECT_FALSE(list->isVisible());

  // From the keyboard: Return opens a category or chooses a profile, Escape closes.
  window->imgbtn1->click();
  QTest::keyClick(list, Qt::Key_Up, {});
  QTest::keyClick(list, Qt::Key_Up, {});
  QTest::keyClick(list, Qt::Key_Up, {});
  QTest::keyClick(list, Qt::Key_Up, {});
  ASSERT_EQ(list->currentItem()->text(), "Apple TV");
  QTest::keyClick(list, Qt::Key_Return, {});
  EXPECT_TRUE(window->ProfileList->RowInfo(2).Collapsed);
  QTest::keyClick(list, Qt::Key_Down, {});
  QTest::keyClick(list, Qt::Key_Return, {});
  EXPECT_FALSE(window->ProfileList->RowInfo(3).Collapsed);
  QTest::keyClick(list, Qt::Key_Down, {});
  QTest::keyClick(list, Qt::Key_Return, {});
  EXPECT_EQ(window->edt1->text(), "GPhone MPEG-4 Movie (*.mp4)");
  EXPECT_EQ(Stored("settings", "FormatCode"), "300");
  EXPECT_FALSE(list->isVisible());
  window->imgbtn1->click();
  QTest::keyClick(list, Qt::Key_Escape, {});
  EXPECT_FALSE(list->isVisible());
  WriteSetting("FormatName", "Apple H.264 (320 x 240) (*.mp4)");

  // A double click on the field leaves the list open, as its first click opened it.
  QTest::mousePress(window->edt1, Qt::LeftButton);
  QTest::mouseRelease(window->edt1, Qt::LeftButton);
  QTest::mousePress(window->edt1, Qt::LeftButton);
  QTest::mouseDClick(window->edt1, Qt::LeftButton);
  QTest::mouseRelease(window->edt1, Qt::LeftButton);
  EXPECT_TRUE(list->isVisible());
  // The field never gets a selection or the text cursor from the mouse.
  EXPECT_FALSE(window->edt1->hasSelectedText());
  EXPECT_EQ(window->edt1->cursor().shape(), Qt::ArrowCursor);
}

TEST_F(ProfileListTest, APressOutsideThePickerOrLosingTheFocusClosesTheList) {
  auto window = ShowMainWindow();
  QListWidget* list = window->lst1;
  window->imgbtn1->click();
  ASSERT_TRUE(list->isVisible());

  // Presses on the picker's own controls leave it open (each released outside, so it is no click).
  const QPoint away(-5, -5);
  QTest::mousePress(window->edt1, Qt::LeftButton);
  QTest::mouseRelease(window->edt1, Qt::LeftButton, {}, away);
  EXPECT_TRUE(list->isVisible());
  QTest::mousePress(window->imgbtn1, Qt::LeftButton);
  QTest::mouseRelease(window->imgbtn1, Qt::LeftButton, {}, away);
  EXPECT_TRUE(list->isVisible());
  ClickRow(list, 3, kOnCaption);
  EXPECT_TRUE(list->isVisible());
  QTest::mouseClick(list->verticalScrollBar(), Qt::LeftButton);
  EXPECT_TRUE(list->isVisible());
  // A right press elsewhere is no choice of anything.
  QTest::mouseClick(window->btnClear, Qt::RightButton);
  EXPECT_TRUE(list->isVisible());

  QTest::mouseClick(window->btnClear, Qt::LeftButton);
  EXPECT_FALSE(list->isVisible());

  window->imgbtn1->click();
  QTest::mouseClick(window->pan1, Qt::LeftButton);
  EXPECT_FALSE(list->isVisible());

  window->imgbtn1->click();
  ASSERT_TRUE(list->isVisible());
  emit qApp->applicationStateChanged(Qt::ApplicationInactive);
  EXPECT_FALSE(list->isVisible());
}

TEST_F(ProfileListTest, TheListGrowsUpwardFromAFixedBottomEdgeWithinTheWindow) {
  WriteSetting("0", "0", "lstformat");   // 9 profiles
  WriteSetting("11", "0", "lstformat");  // 3 profiles
  auto window = ShowMainWindow();
  QListWidget* list = window->lst1;
  window->imgbtn1->click();
  ASSERT_EQ(list->count(), 40);
  ClickRow(list, 0, kOnCaption);
  EXPECT_EQ(list->height(), 386);
  const QPoint fieldTop = window->edt1->mapTo(list->parentWidget(), QPoint(0, 0));
  EXPECT_EQ(list->geometry().bottom() + 1, fieldTop.y());
  EXPECT_GE(list->y(), 0);
  EXPECT_EQ(list->x(), fieldTop.x());
  EXPECT_LE(list->geometry().right(), list->parentWidget()->width());

  // Collapsing moves the top edge down; the bottom stays.
  ClickRow(list, 0, kOnGlyph);
  EXPECT_EQ(list->count(), 31);
  EXPECT_EQ(list->height(), 386);
  EXPECT_EQ(list->geometry().bottom() + 1, fieldTop.y());

  // Small catalogues: one row more than the rows.
  window.reset();
  TPickerHost host(DivxCatalogue());
  host.imgbtn1->click();
  ClickRow(host.lst1, 1, kOnGlyph);
  ClickRow(host.lst1, 0, kOnGlyph);
  ASSERT_EQ(host.lst1->count(), 10);
  EXPECT_EQ(host.lst1->height(), 220);
  EXPECT_EQ(host.lst1->geometry().bottom() + 1, host.edt1->y());
  ClickRow(host.lst1, 0, kOnGlyph);
  EXPECT_EQ(host.lst1->height(), 200);
  EXPECT_EQ(host.lst1->geometry().bottom() + 1, host.edt1->y());
  // Wide enough for every caption.
  EXPECT_GE(host.lst1->width(), 316);
  EXPECT_GE(host.lst1->viewport()->width(),
            25 + QFontMetrics(host.lst1->font()).horizontalAdvance(DivxCatalogue()[1].Profiles[1]));
}

TEST_F(ProfileListTest, TheHighlightFollowsThePointerOverRows) {
  TPickerHost host(DivxCatalogue());
  host.imgbtn1->click();
  ASSERT_TRUE(host.lst1->isVisible());
  QTest::mouseMove(host.lst1->viewport(), OnRow(host.lst1, 2, kOnCaption));
  EXPECT_EQ(host.lst1->currentRow(), 2);
  EXPECT_TRUE(host.lst1->item(2)->isSelected());
  QTest::mouseMove(host.lst1->viewport(), OnRow(host.lst1, 4, kOnCaption));
  EXPECT_EQ(host.lst1->currentRow(), 4);
  // Below the last row nothing changes, and a press there does nothing.
  const QPoint below(kOnCaption, host.lst1->count() * kProfileRowHeight + 8);
  ASSERT_LT(below.y(), host.lst1->viewport()->height());
  QTest::mouseMove(host.lst1->viewport(), below);
  EXPECT_EQ(host.lst1->currentRow(), 4);
  QTest::mouseClick(host.lst1->viewport(), Qt::LeftButton, {}, below);
  EXPECT_EQ(host.lst1->count(), 6);
  EXPECT_TRUE(host.lst1->isVisible());
  // The other control of the window is outside the picker.
  QTest::mouseClick(host.other, Qt::LeftButton);
  EXPECT_FALSE(host.lst1->isVisible());
}

TEST_F(ProfileListTest, TheSettingsDialogsPickerHoldsItsChoiceAndOpensDownward) {
  WriteSetting("FormatName", "MKV - Matroska Video (*.mkv)");
  WriteSetting("FormatCode", "2500");
  WriteSetting("4", "0", "lstformat");
  WriteSetting("25", "0", "lstformat");
  TPickerHost host(VideoCatalogue(), TProfileListPolicy::SettingsDialog(), 40);
  QSignalSpy changed(host.picker, &TProfileList::ProfileChanged);
  host.picker->SelectProfile(403, "PSP H.264/AVC Video (*.mp4)");
  EXPECT_EQ(host.edt1->text(), "PSP H.264/AVC Video (*.mp4)");
  EXPECT_EQ(changed.size(), 1);

  // Opening selects the picker's own choice, not the stored one.
  host.imgbtn1->click();
  ASSERT_TRUE(host.lst1->isVisible());
  EXPECT_EQ(host.edt1->text(), "PSP H.264/AVC Video (*.mp4)");
  EXPECT_EQ(host.lst1->currentItem()->text(), "PSP H.264/AVC Video (*.mp4)");
  EXPECT_EQ(host.lst1->y(), 40 + 24 - 1);
  EXPECT_EQ(host.lst1->height(), 247);

  // A choice changes the picker and the field only.
  ClickRow(host.lst1, RowOf(host.lst1, "PSP Video (480P) (*.mp4)"), kOnCaption);
  EXPECT_FALSE(host.lst1->isVisible());
  EXPECT_EQ(host.picker->CurrentFormatCode(), "404");
  EXPECT_EQ(host.edt1->text(), "PSP Video (480P) (*.mp4)");
  EXPECT_EQ(changed.size(), 2);
  EXPECT_EQ(Stored("settings", "FormatName"), "MKV - Matroska Video (*.mkv)");
  EXPECT_EQ(Stored("settings", "FormatCode"), "2500");
  QTest::mouseClick(host.edt1, Qt::LeftButton);
  EXPECT_EQ(host.lst1->currentItem()->text(), "PSP Video (480P) (*.mp4)");
}

TEST_F(ProfileListTest, CollapsedStatesAreStoredOnCloseAndBeforeTheSettingsDialogAndReadBack) {
  {
    auto window = ShowMainWindow();
    window->imgbtn1->click();
    ClickRow(window->lst1, 14, kOnGlyph);
    ClickRow(window->lst1, 27 + 6, kOnGlyph);  // "General Audio formates", after the six new rows
    QTimer::singleShot(0, [] {
      if (QWidget* dialog = QApplication::activeModalWidget()) dialog->close();
    });
    window->OpenSettingsDialog();
    EXPECT_EQ(Stored("lstformat", "14"), "0");
    EXPECT_EQ(Stored("lstformat", "27"), "0");
    EXPECT_EQ(Stored("lstformat", "0"), "1");
    ClickRow(window->lst1, 27 + 6, kOnGlyph);
    ClickRow(window->lst1, 2, kOnGlyph);
    // Refusing to close stores nothing.
    desktop.Answers = {TMsgResult::No};
    EXPECT_FALSE(window->CloseQuery());
    EXPECT_EQ(Stored("lstformat", "27"), "0");
    desktop.Answers = {TMsgResult::Yes};
    EXPECT_TRUE(window->close());
  }
  EXPECT_EQ(Stored("lstformat", "27"), "1");
  EXPECT_EQ(Stored("lstformat", "2"), "0");
  auto window = ShowMainWindow();
  std::vector<int> open;
  for (int row = 0; row < window->lst1->count(); ++row) {
    const TItemInfo info = window->ProfileList->RowInfo(row);
    if (info.IsCategory && !info.Collapsed) open.push_back(info.Code);
  }
  EXPECT_EQ(open, (std::vector<int>{2, 14}));
  EXPECT_EQ(window->lst1->count(), 28 + 6 + 6);
}

}  // namespace
