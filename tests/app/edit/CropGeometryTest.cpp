/*
 * Checks the crop geometry functions and the rectangle tracker widget. PictureAreaIn fits a source
 * into a box one pixel in from each side, and SourceCrop scales a preview margin to an even source
 * crop. RectangleOfMargins and MarginsOfRectangle convert both ways, and KeepOnPicture pulls a
 * dragged rectangle back onto the picture. TRectTracker's hit test tries its grips in a fixed
 * order, and a drag moves or resizes it no smaller than 10 pixels and emits Changed once with a
 * rectangle set 2 pixels in. A control given to SetAcControl follows the tracker 5 pixels inside
 * it.
 */
#include "edit/CropGeometry.h"
#include "edit/RectTracker.h"
#include "support/AppFixture.h"

#include <QSignalSpy>
#include <QTest>

namespace {

TEST(CropGeometryTest, ThePictureAreaIsTheFittedPictureOnePixelIn) {
  const struct {
    QSize Source;
    QRect Area;
  } cases[] = {
      {{720, 604}, {35, 1, 300, 251}},  // full height; margin 34.2 rounds to 34
      {{720, 480}, {1, 4, 368, 245}},   // full width; margin 3.2 rounds to 3
      {{370, 253}, {1, 1, 368, 251}},   // exact fit
      {{320, 240}, {17, 1, 336, 251}},  // margin 16.3
  };
  for (const auto& c : cases)
    EXPECT_EQ(PictureAreaIn({370, 253}, c.Source), c.Area) << c.Source.width() << "x" << c.Source.height();
}

TEST(CropGeometryTest, MarginsBecomeEvenSourceCrops) {
  // Each crop is margin × source / preview, for example 25 × 720 / 300 = 60, rounded and then
  // lowered to an even number.
  const struct {
    int Margin, Source, Preview, Crop;
  } cases[] = {
      {25, 720, 300, 60},  // exactly 60
      {26, 720, 300, 62},  // 62.4 rounds to 62
      {27, 720, 300, 64},  // 64.8 rounds to 65, then down to even
      {5, 720, 288, 12},   // 12.5: a tie rounds to even
      {7, 720, 288, 18},   // 17.5: a tie rounds to 18
      {0, 720, 300, 0},
      {13, 300, 300, 12},  // same size: not scaled, still even
      {9, 0, 0, 8},        // no picture known: the margin as it is, even
  };
  for (const auto& c : cases)
    EXPECT_EQ(SourceCrop(c.Margin, c.Source, c.Preview), c.Crop) << c.Margin << " of " << c.Preview << " → " << c.Source;
}

TEST(CropGeometryTest, MarginsAndRectangleConvertBothWays) {
  const QRect picture(35, 1, 300, 251);
  const TCropMargins margins{12, 20, 7, 30};
  // The margins count inward from each side: left 35 + 20 = 55, top 1 + 12 = 13, width 300 − 20 −
  // 30 = 250 and height 251 − 12 − 7 = 232.
  const QRect rectangle = RectangleOfMargins(picture, margins);
  EXPECT_EQ(rectangle, QRect(55, 13, 250, 232));
  EXPECT_EQ(MarginsOfRectangle(picture, rectangle), margins);
  EXPECT_EQ(MarginsOfRectangle(picture, picture.adjusted(-3, -4, 5, 6)), TCropMargins{}) << "sides beyond count 0";
}

TEST(CropGeometryTest, ADraggedRectangleStaysOnThePicture) {
  const QRect picture(35, 1, 300, 251);  // sides at 35 and 335, top 1, foot 252
  const struct {
    const char* What;
    QRect Dragged;
    bool WholeMove;
    QRect Kept;
  } cases[] = {
      {"inside: as dragged", {60, 20, 100, 80}, false, {60, 20, 100, 80}},
      {"left side past: back at the last left margin (20), right side kept", {25, 20, 135, 80}, false, {55, 20, 105, 80}},
      {"left side onto the edge: margin 0", {35, 20, 125, 80}, false, {35, 20, 125, 80}},
      {"top side past: at the top, foot kept", {60, -9, 100, 109}, false, {60, 1, 100, 99}},
      {"right side past: on the edge", {60, 20, 290, 80}, false, {60, 20, 275, 80}},
      {"bottom side past: on the edge", {60, 20, 100, 250}, false, {60, 20, 100, 232}},
      {"moved left past: back at the last left margin, size kept", {30, 20, 100, 80}, true, {55, 20, 100, 80}},
      {"moved up past: at the top, size kept", {60, -5, 100, 80}, true, {60, 1, 100, 80}},
      {"moved right and down past: against both edges, size kept", {250, 200, 100, 80}, true, {235, 172, 100, 80}},
  };
  // 20 is the left margin before the drag, which the left cases fall back to; whole moves against
  // the far edges give 335 − 100 = 235 and 252 − 80 = 172.
  for (const auto& c : cases) EXPECT_EQ(KeepOnPicture(picture, c.Dragged, c.WholeMove, 20), c.Kept) << c.What;
}

TEST(RectTrackerTest, HitTestTriesCornersThenMiddlesThenTheInside) {
  EnsureApplication();
  TRectTracker tracker;
  using H = TRectTracker::THit;
  const struct {
    QSize Size;
    QPoint Point;
    H Hit;
  } cases[] = {
      {{65, 65}, {2, 2}, H::htTopLeft},      {{65, 65}, {62, 62}, H::htBottomRight},
      {{65, 65}, {0, 64}, H::htBottomLeft},  {{65, 65}, {64, 0}, H::htTopRight},
      {{65, 65}, {1, 30}, H::htLeft},        {{65, 65}, {64, 34}, H::htRight},
      {{65, 65}, {30, 0}, H::htTop},         {{65, 65}, {34, 63}, H::htBottom},
      {{65, 65}, {29, 0}, H::htNone},        // beside the top grip, outside the inset rectangle
      {{65, 65}, {2, 20}, H::htInside},      {{65, 65}, {62, 40}, H::htInside},
      {{65, 65}, {1, 20}, H::htNone},        {{65, 65}, {63, 40}, H::htNone},
      {{64, 64}, {29, 1}, H::htTop},         // an even size: the middle grip starts at 32 − 3
      // At the minimum size the grips overlap; the earlier one in the order wins.
      {{10, 10}, {2, 3}, H::htTopLeft},      {{10, 10}, {5, 5}, H::htBottomRight},
      {{10, 10}, {2, 6}, H::htBottomLeft},   {{10, 10}, {5, 2}, H::htTopRight},
      {{10, 10}, {6, 6}, H::htBottomRight},
  };
  // Points at 1 or size − 2 hit only grips, while points from 2 to size − 3 that miss every grip
  // count as inside.
  for (const auto& c : cases) {
    tracker.resize(c.Size);
    EXPECT_EQ(tracker.HitTest(c.Point), c.Hit) << c.Size.width() << ": " << c.Point.x() << "," << c.Point.y();
  }
  // A corner's cursor follows its diagonal: top-right takes the bottom-left-to-top-right cursor.
  EXPECT_EQ(TRectTracker::CursorFor(H::htTopRight), Qt::SizeBDiagCursor);
  EXPECT_EQ(TRectTracker::CursorFor(H::htBottomRight), Qt::SizeFDiagCursor);
}

// Presses at a point of the tracker, moves the mouse by delta in `steps` moves and lets go.
void Drag(TRectTracker& tracker, QPoint at, QPoint delta, int steps = 4) {
  const QPoint start = tracker.mapToParent(at);
  QTest::mousePress(&tracker, Qt::LeftButton, {}, at);
  // Each move goes delta × i / steps from the press point, made relative to the tracker's current
  // position because a move shifts its coordinates.
  for (int i = 1; i <= steps; ++i) QTest::mouseMove(&tracker, start + delta * i / steps - tracker.pos());
  QTest::mouseRelease(&tracker, Qt::LeftButton, {}, start + delta - tracker.pos());
}

TEST(RectTrackerTest, DragsMoveOrResizeAndNeverGoBelowTheMinimum) {
  EnsureApplication();
  QWidget parent;
  parent.resize(400, 300);
  // The parent owns the tracker, so Qt deletes it with the parent.
  auto* tracker = new TRectTracker(&parent);
  parent.show();
  const struct {
    const char* What;
    QPoint At, By;
    QRect Bounds;
  } cases[] = {
      {"inside moves", {30, 40}, {10, -20}, {110, 80, 65, 65}},
      {"bottom-right grip", {62, 62}, {20, 30}, {100, 100, 85, 95}},
      {"left grip inward stops at 10", {1, 31}, {100, 0}, {155, 100, 10, 65}},
      {"top grip outward", {31, 1}, {0, -40}, {100, 60, 65, 105}},
      {"top-left grip both ways", {1, 1}, {-5, 60}, {95, 155, 70, 10}},
      {"right grip inward stops at 10", {63, 31}, {-80, 0}, {100, 100, 10, 65}},
  };
  for (const auto& c : cases) {
    // Every drag starts from 65×65 at (100, 100); the left grip moved inward stops at width 10
    // with the right side kept at 165, which gives x 155.
    tracker->setGeometry(100, 100, 65, 65);
    QSignalSpy changed(tracker, &TRectTracker::Changed);
    Drag(*tracker, c.At, c.By);
    EXPECT_EQ(tracker->geometry(), c.Bounds) << c.What;
    ASSERT_EQ(changed.size(), 1) << c.What;
    // Changed carries the bounds taken in by 2 pixels on each side.
    EXPECT_EQ(changed[0][0].toRect(), c.Bounds.adjusted(2, 2, -2, -2)) << c.What;
    // After the release the tracker no longer holds a grip.
    EXPECT_EQ(tracker->DragHit(), TRectTracker::htNone) << c.What;
  }
  // At the minimum a side does not move inward at all; outward it still does.
  tracker->setGeometry(100, 100, 10, 65);
  // At width 10, pulling the left grip 4 pixels inward changes nothing.
  Drag(*tracker, {1, 31}, {4, 0});
  EXPECT_EQ(tracker->geometry(), QRect(100, 100, 10, 65));
  QSignalSpy changed(tracker, &TRectTracker::Changed);
  Drag(*tracker, {5, 40}, {0, 0});
  EXPECT_EQ(changed.size(), 0) << "a click that moves nothing reports no change";
}

TEST(RectTrackerTest, AnAccompanyingControlStaysFivePixelsInside) {
  EnsureApplication();
  QWidget parent;
  auto* inner = new QWidget(&parent);
  inner->setGeometry(50, 60, 40, 30);
  auto* tracker = new TRectTracker(&parent);
  parent.show();
  // The tracker is placed 5 pixels outside the control, so (50, 60, 40, 30) becomes (45, 55, 50,
  // 40); after that, each tracker move puts the control 5 pixels inside it.
  tracker->SetAcControl(inner);
  EXPECT_EQ(tracker->geometry(), QRect(45, 55, 50, 40));
  tracker->setGeometry(10, 20, 100, 80);
  EXPECT_EQ(inner->geometry(), QRect(15, 25, 90, 70));
}

}  // namespace
