// The three pages of the watermark dialog: their controls and how they sit.
#include "edit/WaterMarkDialog.h"

#include "skin/Controls.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFontComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QSpinBox>
#include <QVBoxLayout>

namespace {

// A horizontal slider limited to minimum..maximum inclusive.
QSlider* Slider(const char* name, QWidget* parent, int minimum, int maximum) {
  auto* slider = Named<QSlider>(name, parent, Qt::Horizontal);
  slider->setRange(minimum, maximum);
  return slider;
}

// The edit beside a slider, which shows its value.
QLineEdit* ValueEdit(const char* name, QWidget* parent) {
  // Read only, so its value changes only from code; "0" matches the minimum of every slider it is
  // paired with.
  auto* edit = Named<QLineEdit>(name, parent, "0");
  edit->setReadOnly(true);
  edit->setFixedWidth(40);
  return edit;
}

// A slider row: caption, slider, the value's edit and, for positions, "%".
void AddSliderRow(QGridLayout* grid, int row, const QString& caption, QSlider* slider, QLineEdit* edit,
                  bool percent) {
  // A grid not yet set on a widget has no parent widget, so the labels start without a parent and
  // are reparented when the grid joins the page's layout.
  QWidget* parent = grid->parentWidget();
  grid->addWidget(new QLabel(caption, parent), row, 0);
  grid->addWidget(slider, row, 1);
  grid->addWidget(edit, row, 2);
  // Only the two position rows get the "%" column; the transparency row leaves column 3 empty.
  if (percent) grid->addWidget(new QLabel("%", parent), row, 3);
}

// A watermark page: its own controls on the left; position, transparency and its clear button on the right.
void LayOutPlacedPage(QWidget* page, QLayout* own, QSlider* horiz, QLineEdit* edtHoriz, QSlider* vert,
                      QLineEdit* edtVert, QSlider* alpha, QLineEdit* edtAlpha, QPushButton* clear) {
  // Rows 0 to 2 hold the slider rows, and row 3 holds the clear button under the slider column,
  // aligned to its right edge.
  auto* place = new QGridLayout;
  AddSliderRow(place, 0, "Horizontal Position:", horiz, edtHoriz, true);
  AddSliderRow(place, 1, "Vertical Position:", vert, edtVert, true);
  AddSliderRow(place, 2, "Transparency:", alpha, edtAlpha, false);
  place->addWidget(clear, 3, 1, Qt::AlignRight);
  // The layout is installed on the page, and both halves stretch equally, so they share the width
  // evenly.
  auto* layout = new QHBoxLayout(page);
  layout->addLayout(own, 1);
  layout->addSpacing(12);
  layout->addLayout(place, 1);
}

// A spin box limited to minimum..maximum, 64 pixels wide.
QSpinBox* SpinEdit(const char* name, QWidget* parent, int minimum, int maximum) {
  auto* spin = Named<QSpinBox>(name, parent);
  spin->setRange(minimum, maximum);
  // Arrows only: every value the spin edit takes is one its slider has.
  spin->findChild<QLineEdit*>()->setReadOnly(true);
  spin->setFixedWidth(64);
  return spin;
}

// The colour box's list: the sixteen basic colours, each with its swatch.
void FillColorBox(QComboBox* box) {
  // Each item's data is its QColor, so the chosen colour can be read from the item itself rather
  // than from its name.
  const std::pair<const char*, QColor> colors[] = {
      {"Black", QColor(0, 0, 0)},       {"Maroon", QColor(128, 0, 0)},    {"Green", QColor(0, 128, 0)},
      {"Olive", QColor(128, 128, 0)},   {"Navy", QColor(0, 0, 128)},      {"Purple", QColor(128, 0, 128)},
      {"Teal", QColor(0, 128, 128)},    {"Gray", QColor(128, 128, 128)},  {"Silver", QColor(192, 192, 192)},
      {"Red", QColor(255, 0, 0)},       {"Lime", QColor(0, 255, 0)},      {"Yellow", QColor(255, 255, 0)},
      {"Blue", QColor(0, 0, 255)},      {"Fuchsia", QColor(255, 0, 255)}, {"Aqua", QColor(0, 255, 255)},
      {"White", QColor(255, 255, 255)}};
  for (const auto& [name, color] : colors) {
    // A 14 × 14 pixmap filled with the colour becomes the item's icon.
    QPixmap swatch(14, 14);
    swatch.fill(color);
    box->addItem(QIcon(swatch), name, color);
  }
}

}  // namespace

// The text page, made without a parent; its controls are its children. The font sizes 7 to 70 give
// 64 items, and the box is editable so that other sizes can be typed. The text's transparency
// slider runs 0..10, unlike the image's 0..255.
QWidget* TfrmWaterMark::BuildTextPage() {
  auto* page = new QWidget;
  edtFont = Named<QLineEdit>("edtFont", page);
  edtFont->setFixedHeight(30);
  suiFontCmb = Named<QFontComboBox>("suiFontCmb", page);
  suiFontSizeCmb = Named<QComboBox>("suiFontSizeCmb", page);
  suiFontSizeCmb->setEditable(true);
  for (int size = 7; size <= 70; ++size) suiFontSizeCmb->addItem(QString::number(size));
  suiColorBoxcmb = Named<QComboBox>("suiColorBoxcmb", page);
  FillColorBox(suiColorBoxcmb);
  suiChkBold = Named<QCheckBox>("suiChkBold", page, "Bold");
  suiChkItalic = Named<QCheckBox>("suiChkItalic", page, "Italic");
  suiChkUnderline = Named<QCheckBox>("suiChkUnderline", page, "Underline");
  suiChkStrikeOut = Named<QCheckBox>("suiChkStrikeOut", page, "StrikeOut");
  trcTextHoriz = Slider("trcTextHoriz", page, 0, 100);
  trcTextVert = Slider("trcTextVert", page, 0, 100);
  trcTextTran = Slider("trcTextTran", page, 0, 10);
  edtTextHoriz = ValueEdit("edtTextHoriz", page);
  edtTextVert = ValueEdit("edtTextVert", page);
  edtTextTran = ValueEdit("edtTextTran", page);
  btnClearText = Named<QPushButton>("btnClearText", page, "Clear Text");

  // edtFont and the font box each span columns 1 to 3 in rows 0 and 1; size and colour share row
  // 2, and the four style boxes share row 3.
  auto* font = new QGridLayout;
  font->addWidget(new QLabel("Font:", page), 0, 0);
  font->addWidget(edtFont, 0, 1, 1, 3);
  font->addWidget(suiFontCmb, 1, 1, 1, 3);
  font->addWidget(new QLabel("Font Size:", page), 2, 0);
  font->addWidget(suiFontSizeCmb, 2, 1);
  font->addWidget(new QLabel("Font Color:", page), 2, 2);
  font->addWidget(suiColorBoxcmb, 2, 3);
  font->addWidget(new QLabel("Font Style:", page), 3, 0);
  auto* styles = new QHBoxLayout;
  for (QCheckBox* box : {suiChkBold, suiChkItalic, suiChkUnderline, suiChkStrikeOut}) styles->addWidget(box);
  font->addLayout(styles, 3, 1, 1, 3);
  LayOutPlacedPage(page, font, trcTextHoriz, edtTextHoriz, trcTextVert, edtTextVert, trcTextTran, edtTextTran,
                   btnClearText);
  return page;
}

// The image page; its alpha slider runs 0..255. The two transparency radio buttons share the page
// as parent, so checking one unchecks the other.
QWidget* TfrmWaterMark::BuildImagePage() {
  auto* page = new QWidget;
  edtAddImage = Named<QLineEdit>("edtAddImage", page);
  btnBrows = Named<QPushButton>("btnBrows", page, "&Brows");
  trcImageHoriz = Slider("trcImageHoriz", page, 0, 100);
  trcImageVert = Slider("trcImageVert", page, 0, 100);
  trcImageAlpha = Slider("trcImageAlpha", page, 0, 255);
  edtImageHoriz = ValueEdit("edtImageHoriz", page);
  edtImageVert = ValueEdit("edtImageVert", page);
  edtImageAlpha = ValueEdit("edtImageAlpha", page);
  rbTransparent1 = Named<QRadioButton>("rbTransparent1", page, "Transparent style 1");
  rbTransparent2 = Named<QRadioButton>("rbTransparent2", page, "Transparent style 2");
  btnClearImage = Named<QPushButton>("btnClearImage", page, "Clear Image");

  auto* file = new QGridLayout;
  file->addWidget(new QLabel("Image:", page), 0, 0);
  file->addWidget(edtAddImage, 0, 1);
  file->addWidget(btnBrows, 0, 2);
  file->addWidget(rbTransparent1, 1, 1);
  file->addWidget(rbTransparent2, 2, 1);
  // The stretch in row 3 keeps the file controls at the top of the page.
  file->setRowStretch(3, 1);
  LayOutPlacedPage(page, file, trcImageHoriz, edtImageHoriz, trcImageVert, edtImageVert, trcImageAlpha,
                   edtImageAlpha, btnClearImage);
  return page;
}

// The effect page; each slider has the same range as its spin box, so any value one takes the
// other can take too.
QWidget* TfrmWaterMark::BuildEffectPage() {
  auto* page = new QWidget;
  trcBrightness = Slider("trcBrightness", page, 0, 512);
  trcContrast = Slider("trcContrast", page, -100, 100);
  trcSaturation = Slider("trcSaturation", page, 0, 512);
  trcExposure = Slider("trcExposure", page, -255, 512);
  trcAutoadjust = Slider("trcAutoadjust", page, 0, 10);
  spedtBrightness = SpinEdit("spedtBrightness", page, 0, 512);
  spedtContrast = SpinEdit("spedtContrast", page, -100, 100);
  spedtSaturation = SpinEdit("spedtSaturation", page, 0, 512);
  spedtExposure = SpinEdit("spedtExposure", page, -255, 512);
  spedtAutoadjust = SpinEdit("spedtAutoadjust", page, 0, 10);
  rbAudioadjust = Named<QRadioButton>("rbAudioadjust", page, "Audio adjust");
  // Not auto-exclusive, so this lone radio button can be unchecked again by clicking it.
  rbAudioadjust->setAutoExclusive(false);
  chkProcessText = Named<QCheckBox>("chkProcessText", page, "Process  Added Text");
  chkProcessImage = Named<QCheckBox>("chkProcessImage", page, "Process  Added Image");
  btnReset = Named<QPushButton>("btnReset", page, "Reset");

  auto* grid = new QGridLayout;
  const struct {
    const char* Caption;
    QSlider* Slider;
    QSpinBox* Spin;
  } rows[] = {{"Brightness:", trcBrightness, spedtBrightness},
              {"Contrast:", trcContrast, spedtContrast},
              {"Saturation:", trcSaturation, spedtSaturation},
              {"Exposure:", trcExposure, spedtExposure},
              {"Auto adjust:", trcAutoadjust, spedtAutoadjust}};
  int row = 0;
  for (const auto& r : rows) {
    grid->addWidget(new QLabel(r.Caption, page), row, 0);
    grid->addWidget(r.Slider, row, 1);
    // row advances only after the spin box is placed, so each caption, slider and spin box stay on
    // one row.
    grid->addWidget(r.Spin, row++, 2);
  }
  auto* side = new QVBoxLayout;
  for (QWidget* control : std::initializer_list<QWidget*>{rbAudioadjust, chkProcessText, chkProcessImage})
    side->addWidget(control);
  side->addStretch(1);
  side->addWidget(btnReset, 0, Qt::AlignLeft);
  auto* layout = new QHBoxLayout(page);
  // The grid takes two thirds of the width and the side column one third.
  layout->addLayout(grid, 2);
  layout->addSpacing(12);
  layout->addLayout(side, 1);
  return page;
}
