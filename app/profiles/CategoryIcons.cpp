/*
 * Paints the profile list's pictures at run time. Each category caption picks a device kind by the
 * first word it contains. The category's position picks a colour from a repeating palette.
 * DrawIcon then paints that kind in that colour on a transparent square with antialiasing. Shapes
 * are laid out in a 20-unit square, matching kCategoryIconSize. ExpandGlyph separately draws a
 * boxed minus, or a plus when the category is collapsed.
 */
#include "profiles/CategoryIcons.h"

#include <QPainter>
#include <QPainterPath>

#include <array>
#include <initializer_list>

namespace {

enum class TDeviceKind { Player, Phone, Handheld, Console, Screen, Disc, Film, Audio };

// A category's picture follows the kind of device its caption names, so both editions draw theirs alike.
TDeviceKind KindOf(const QString& caption) {
  // One match rule: a caption containing Word, in any letter case, is drawn as Kind.
  struct TRule {
    const char* Word;
    TDeviceKind Kind;
  };
  // Order matters because the first match wins. "iPod Audio" is Audio, since "Audio" is tested
  // before "iPod". Because matching is case-insensitive, "HDTV" matches "TV" and becomes Screen.
  // The space in "HD " keeps the rule from matching words such as "HDMI" that only start with
  // those letters.
  static const TRule rules[] = {
      {"Audio", TDeviceKind::Audio},    {"PSP", TDeviceKind::Handheld},    {"PS3", TDeviceKind::Console},
      {"xbox", TDeviceKind::Console},   {"WII", TDeviceKind::Console},     {"iPhone", TDeviceKind::Phone},
      {"GPhone", TDeviceKind::Phone},   {"Mobile", TDeviceKind::Phone},    {"BlackBerry", TDeviceKind::Phone},
      {"Nokia", TDeviceKind::Phone},    {"3GP", TDeviceKind::Phone},       {"TV", TDeviceKind::Screen},
      {"HD ", TDeviceKind::Screen},     {"DVD", TDeviceKind::Disc},        {"VCD", TDeviceKind::Disc},
      {"iPod", TDeviceKind::Player},    {"Zune", TDeviceKind::Player},     {"Walkman", TDeviceKind::Player},
      {"Archos", TDeviceKind::Player},  {"Creative", TDeviceKind::Player}, {"iRiver", TDeviceKind::Player},
      {"Sansa", TDeviceKind::Player},   {"Gigabeat", TDeviceKind::Player},
  };
  for (const TRule& rule : rules)
    if (caption.contains(QLatin1String(rule.Word), Qt::CaseInsensitive)) return rule.Kind;
  // A caption that contains no listed word falls back to the film strip.
  return TDeviceKind::Film;
}

// Neighbouring categories get different colours, so the column of icons is easy to scan.
QColor ColourOf(int index) {
  static const std::array<QColor, 8> colours{QColor(0x3A, 0x6E, 0xC8), QColor(0xD0, 0x6A, 0x1E), QColor(0x2E, 0x8B, 0x57),
                                             QColor(0x8E, 0x44, 0xAD), QColor(0xC0, 0x39, 0x2B), QColor(0x16, 0x8A, 0x9A),
                                             QColor(0x7A, 0x5C, 0x3A), QColor(0x4A, 0x55, 0x68)};
  // The index wraps around the eight colours, so category 9 gets the same colour as category 1.
  return colours[static_cast<size_t>(index) % colours.size()];
}

// A hand-held device: its body, a white screen and white round buttons.
struct TDevice {
  // Outline of the body, drawn as a rounded rectangle with radius Corner.
  QRectF Body;
  qreal Corner;
  // The white display area, drawn over the body.
  QRectF Screen;
  std::initializer_list<QPointF> Buttons;
  // One radius is shared by every button of the device.
  qreal ButtonRadius;
};

// The screen and buttons keep the outline pen set by DrawIcon, so they get a dark border too.
void DrawDevice(QPainter& p, const QColor& c, const TDevice& device) {
  p.setBrush(c);
  p.drawRoundedRect(device.Body, device.Corner, device.Corner);
  p.setBrush(Qt::white);
  p.drawRect(device.Screen);
  for (const QPointF& button : device.Buttons) p.drawEllipse(button, device.ButtonRadius, device.ButtonRadius);
}

void DrawConsole(QPainter& p, const QColor& c) {
  QPainterPath pad;
  pad.addRoundedRect(QRectF(1.5, 6, 17, 8), 4, 4);
  pad.addEllipse(QPointF(5, 13), 3.5, 3.5);
  pad.addEllipse(QPointF(15, 13), 3.5, 3.5);
  p.setBrush(c);
  // simplified() merges the rounded bar and the two grips into one outline, so no border is drawn
  // where they overlap.
  p.drawPath(pad.simplified());
  p.setBrush(Qt::white);
  // The white cross and buttons are drawn without the outline pen, as flat marks.
  p.setPen(Qt::NoPen);
  p.drawRect(QRectF(4, 9, 4, 1.4));
  p.drawRect(QRectF(5.3, 7.7, 1.4, 4));
  p.drawEllipse(QPointF(14, 9.2), 1, 1);
  p.drawEllipse(QPointF(16, 11), 1, 1);
}

void DrawScreen(QPainter& p, const QColor& c) {
  p.setBrush(c);
  p.drawRoundedRect(QRectF(1, 3, 18, 12), 1.5, 1.5);
  p.setBrush(Qt::white);
  p.drawRect(QRectF(2.5, 4.5, 15, 9));
  p.setBrush(c);
  p.drawRect(QRectF(8.5, 15, 3, 2));
  p.drawRect(QRectF(5, 17, 10, 1.5));
}

void DrawDisc(QPainter& p, const QColor& c) {
  p.setBrush(c);
  p.drawEllipse(QPointF(10, 10), 8.5, 8.5);
  // A translucent white wedge is drawn as the disc's highlight. Pie angles are in sixteenths of a
  // degree, so it starts at 30° and spans 50°.
  p.setBrush(QColor(255, 255, 255, 110));
  p.setPen(Qt::NoPen);
  p.drawPie(QRectF(1.5, 1.5, 17, 17), 30 * 16, 50 * 16);
  // The hub gets a border darker than the disc so it stands out against the white highlight.
  p.setPen(c.darker(140));
  p.setBrush(Qt::white);
  p.drawEllipse(QPointF(10, 10), 2.5, 2.5);
}

void DrawFilm(QPainter& p, const QColor& c) {
  p.setBrush(c);
  p.drawRect(QRectF(2, 2.5, 16, 15));
  p.setBrush(Qt::white);
  p.setPen(Qt::NoPen);
  // Sprocket holes run down both edges, four per side, at y = 4, 7.5, 11 and 14.5.
  for (int i = 0; i < 4; ++i) {
    p.drawRect(QRectF(3, 4 + i * 3.5, 1.8, 1.8));
    p.drawRect(QRectF(15.2, 4 + i * 3.5, 1.8, 1.8));
  }
  p.drawRect(QRectF(6.3, 4.2, 7.4, 4.8));
  p.drawRect(QRectF(6.3, 11, 7.4, 4.8));
}

void DrawAudio(QPainter& p, const QColor& c) {
  p.setBrush(c);
  p.drawEllipse(QPointF(6, 15.5), 3.2, 2.5);
  p.drawEllipse(QPointF(15, 13.5), 3.2, 2.5);
  // The stem-and-beam line is an open path, stroked with no brush so it is not filled as a shape.
  QPainterPath beam;
  beam.moveTo(8.4, 15.5);
  beam.lineTo(8.4, 4.5);
  beam.lineTo(17.4, 2.5);
  beam.lineTo(17.4, 13.5);
  p.setBrush(Qt::NoBrush);
  p.setPen(QPen(c, 1.6));
  p.drawPath(beam);
  // A second, parallel beam below the first.
  p.drawLine(QPointF(8.4, 7.5), QPointF(17.4, 5.5));
}

QPixmap DrawIcon(TDeviceKind kind, const QColor& colour) {
  QPixmap icon(kCategoryIconSize, kCategoryIconSize);
  icon.fill(Qt::transparent);
  QPainter p(&icon);
  p.setRenderHint(QPainter::Antialiasing);
  // Every shape's outline is a darker shade of its fill unless the drawing routine changes the
  // pen.
  p.setPen(QPen(colour.darker(150), 1));
  // Each enumerator has its own case, so the switch needs no default.
  switch (kind) {
    case TDeviceKind::Player:
      DrawDevice(p, colour, {QRectF(5, 1.5, 10, 17), 2.5, QRectF(6.5, 3, 7, 6), {QPointF(10, 13.5)}, 2.8});
      break;
    case TDeviceKind::Phone:
      DrawDevice(p, colour, {QRectF(5.5, 1, 9, 18), 2, QRectF(7, 3.5, 6, 11), {QPointF(10, 16.7)}, 1});
      break;
    case TDeviceKind::Handheld:
      DrawDevice(p, colour, {QRectF(1, 5.5, 18, 9), 4, QRectF(6, 7, 8, 6), {QPointF(3.5, 10), QPointF(16.5, 10)}, 1});
      break;
    case TDeviceKind::Console: DrawConsole(p, colour); break;
    case TDeviceKind::Screen: DrawScreen(p, colour); break;
    case TDeviceKind::Disc: DrawDisc(p, colour); break;
    case TDeviceKind::Film: DrawFilm(p, colour); break;
    case TDeviceKind::Audio: DrawAudio(p, colour); break;
  }
  return icon;
}

}  // namespace

std::vector<QPixmap> CategoryIcons(const TCatalogue& catalogue) {
  std::vector<QPixmap> icons;
  icons.reserve(catalogue.size());
  for (size_t i = 0; i < catalogue.size(); ++i)
    icons.push_back(DrawIcon(KindOf(catalogue[i].Caption), ColourOf(static_cast<int>(i))));
  return icons;
}

QPixmap ExpandGlyph(bool expanded) {
  QPixmap glyph(kExpandGlyphSize, kExpandGlyphSize);
  glyph.fill(Qt::transparent);
  QPainter p(&glyph);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QColor(0x7A, 0x8C, 0xA8));
  p.setBrush(Qt::white);
  p.drawRoundedRect(QRectF(2.5, 2.5, 11, 11), 2, 2);
  p.setPen(QPen(QColor(0x24, 0x3A, 0x5E), 1.5));
  p.drawLine(QPointF(5, 8), QPointF(11, 8));
  // The horizontal bar is always drawn. The vertical bar is added only when the category is
  // collapsed, turning the minus into a plus.
  if (!expanded) p.drawLine(QPointF(8, 5), QPointF(8, 11));
  return glyph;
}
