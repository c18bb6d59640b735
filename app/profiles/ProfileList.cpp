/*
 * A drop-down profile picker built from a read-only line edit, a tool button and a list widget
 * that is shown and hidden as a popup inside the list's parent widget. BuildCatalogue must run
 * first: it copies the catalogue's captions into profileNames_ and adds one row per category, plus
 * that category's profile rows when its stored collapsed flag is false; every row carries a
 * TItemInfo under kItemInfoRole. Event filters on the field, the list and its viewport turn mouse
 * and key input into open, close, toggle and choose. Choose and SelectProfile emit ProfileChosen
 * and set the field text, whose change emits ProfileChanged, and SaveCatalogueState writes the
 * collapsed flags back.
 */
#include "profiles/ProfileList.h"

#include "profiles/CategoryIcons.h"
#include "shell/Settings.h"

#include <QApplication>
#include <QCursor>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QToolButton>

#include <algorithm>
#include <functional>
#include <utility>

namespace {

// Settings section holding one collapsed flag per category, keyed by the category index written as
// decimal text, for example "0" and "1".
const QString kCatalogueSection = QStringLiteral("lstformat");
// Matches no caption, so a first run shows it and selects no row.
const QString kNoStoredCaption = QStringLiteral("Apple iPod Video MPEG-4 Movie (*.mp4)");
// Highlight fill and frame colours, the same values the option combos' delegate uses, so both
// drop-downs highlight alike.
const QColor kHotFill(185, 204, 236);
const QColor kHotFrame(122, 160, 218);
const QColor kProfileText(0, 0, 128);
// Text starts 25 px into a profile row and 45 px into a category row, leaving room on category
// rows for the glyph and the category icon.
constexpr int kProfileIndent = 25;
constexpr int kCategoryIndent = 45;
constexpr int kTextTop = 2;
constexpr int kListMinWidth = 316;

// A row without item info yields a default-constructed TItemInfo.
TItemInfo InfoOf(const QModelIndex& index) { return index.data(kItemInfoRole).value<TItemInfo>(); }

// Rows drawn the way the picker has always looked: a framed highlight on the row under the pointer, category
// rows in bold with their glyph and icon, profile rows in navy, indented under their category.
class TProfileRowDelegate : public QStyledItemDelegate {
public:
  // icons are indexed by category index; glyphs_ holds ExpandGlyph(false) at 0 and
  // ExpandGlyph(true) at 1, both made once here.
  TProfileRowDelegate(std::vector<QPixmap> icons, QObject* parent)
      : QStyledItemDelegate(parent), icons_(std::move(icons)), glyphs_{ExpandGlyph(false), ExpandGlyph(true)} {}

  // Every row is kProfileRowHeight tall whatever the font, which is what setUniformItemSizes and
  // PlaceList's height arithmetic rely on.
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    return {QStyledItemDelegate::sizeHint(option, index).width(), kProfileRowHeight};
  }

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    const TItemInfo info = InfoOf(index);
    const QRect row = option.rect;
    painter->save();
    // The whole row gets the list face colour first, so the highlight box's 2 px margin shows that
    // colour rather than the style's background.
    painter->fillRect(row, kProfileListFace);
    // The viewport filter makes the row under the pointer current, so this highlight follows the
    // pointer.
    if (option.state & QStyle::State_Selected) {
      painter->fillRect(row.adjusted(2, 2, -2, -2), kHotFill);
      painter->setPen(kHotFrame);
      painter->setBrush(Qt::NoBrush);
      painter->drawRect(row.adjusted(1, 1, -2, -2));
    }
    QFont font = option.font;
    int indent = kProfileIndent;
    QColor text = kProfileText;
    if (info.IsCategory) {
      font.setBold(true);
      indent = kCategoryIndent;
      text = Qt::black;
      const QPixmap& glyph = glyphs_[info.Collapsed ? 0 : 1];
      painter->drawPixmap(row.left() + 2, row.top() + (row.height() - glyph.height()) / 2, glyph);
      // A category whose index has no icon still gets its glyph and bold caption, only the icon is
      // left out.
      if (info.Code >= 0 && static_cast<size_t>(info.Code) < icons_.size())
        painter->drawPixmap(row.left() + kGlyphColumnWidth, row.top() + (row.height() - kCategoryIconSize) / 2,
                            icons_[static_cast<size_t>(info.Code)]);
    }
    painter->setFont(font);
    painter->setPen(text);
    // The text box keeps a 2 px right margin and starts kTextTop below the row's top edge.
    const QRect textRect(row.left() + indent, row.top() + kTextTop, row.width() - indent - 2, row.height() - kTextTop);
    // Eliding uses the row's own font, bold for categories, so the cut width matches what is
    // drawn.
    const QString caption = QFontMetrics(font).elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight,
                                                          textRect.width());
    painter->drawText(textRect, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, caption);
    painter->restore();
  }

private:
  const std::vector<QPixmap> icons_;    // by category index
  const std::array<QPixmap, 2> glyphs_;  // collapsed, expanded
};

// Sees every press in the application before it is delivered.
class TPressWatcher : public QObject {
public:
  TPressWatcher(std::function<void(QObject*, QMouseEvent*)> onPress, QObject* parent)
      : QObject(parent), onPress_(std::move(onPress)) {
    // Filtering the whole application lets presses on any widget be seen; the destructor removes
    // the filter so no call reaches a destroyed object.
    qApp->installEventFilter(this);
  }
  ~TPressWatcher() override { qApp->removeEventFilter(this); }

protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::MouseButtonPress) onPress_(watched, static_cast<QMouseEvent*>(event));
    // Returning false only observes the press; it is still delivered to its receiver.
    return false;
  }

private:
  std::function<void(QObject*, QMouseEvent*)> onPress_;
};

}  // namespace

// Sets the Base role, which item views and line edits use for their background, to the list face
// colour.
void PaintListFace(QWidget* widget) {
  QPalette palette = widget->palette();
  palette.setColor(QPalette::Base, kProfileListFace);
  widget->setPalette(palette);
}

TProfileList::TProfileList(QListWidget* lst1, QLineEdit* edt1, QToolButton* imgbtn1, const TProfileListPolicy& policy,
                           QObject* parent, const TCatalogue& catalogue)
    : QObject(parent),
      list_(lst1),
      field_(edt1),
      button_(imgbtn1),
      policy_(policy),
      catalogue_(catalogue) {
  // The delegate is parented to the list and goes with it.
  list_->setItemDelegate(new TProfileRowDelegate(CategoryIcons(catalogue), list_));
  list_->setUniformItemSizes(true);
  list_->setSelectionMode(QAbstractItemView::SingleSelection);
  list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  // Tracking on both the list and its viewport makes moves without a pressed button reach
  // FilterViewport, so the hover highlight works.
  list_->setMouseTracking(true);
  list_->viewport()->setMouseTracking(true);
  list_->viewport()->installEventFilter(this);
  list_->installEventFilter(this);
  list_->hide();

  // The field reads as a label that opens the list: no text cursor, no caret, no selection by mouse.
  field_->setReadOnly(true);
  field_->setCursor(Qt::ArrowCursor);
  field_->installEventFilter(this);
  // currentFormatCode_ is read when the text changes, so callers set it before setText for the
  // signal to carry the new code.
  connect(field_, &QLineEdit::textChanged, this, [this] { emit ProfileChanged(currentFormatCode_); });
  connect(button_, &QToolButton::clicked, this, &TProfileList::ButtonClicked);

  // Parented to this object, so the application-wide filter is removed when the picker is
  // destroyed.
  new TPressWatcher([this](QObject* receiver, QMouseEvent* press) { CloseOnOutsidePress(receiver, press); }, this);
  connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
    // Switching to another application closes the list, since no press inside this one would.
    if (state != Qt::ApplicationActive) Close();
  });
}

void TProfileList::BuildCatalogue() {
  // Every slot is emptied first, so names from an earlier build cannot survive in slots the new
  // catalogue leaves unused.
  for (auto& category : profileNames_) category.fill(QString());
  list_->hide();
  list_->clear();
  // Categories beyond kProfileNameSlots are not shown, since profileNames_ has no row for them.
  const int categories = std::min(static_cast<int>(catalogue_.size()), kProfileNameSlots);
  for (int index = 0; index < categories; ++index) AppendCategory(index);

  // profileNames_ is complete by now, which StoredCaption needs to recognise a profile caption.
  currentCaption_ = StoredCaption();
  field_->setText(currentCaption_);
  SelectCaption(field_->text());
  PaintListFace(list_);
  PaintListFace(field_);
  built_ = true;
}

// Trimmed, case-insensitive match against every filled slot; empty slots are skipped, so a blank
// caption names no profile.
bool TProfileList::NamesAProfile(const QString& caption) const {
  const QString wanted = caption.trimmed();
  for (const auto& category : profileNames_)
    for (const QString& name : category)
      if (!name.isEmpty() && name.compare(wanted, Qt::CaseInsensitive) == 0) return true;
  return false;
}

void TProfileList::AppendCategory(int index) {
  const TProfileCategory& category = catalogue_[static_cast<size_t>(index)];
  // Profiles past kProfileNameSlots are dropped for this category.
  const int positions = std::min(static_cast<int>(category.Profiles.size()), kProfileNameSlots);
  for (int position = 0; position < positions; ++position)
    profileNames_[static_cast<size_t>(index)][static_cast<size_t>(position)] = category.Profiles[position];

  TItemInfo info;
  info.IsCategory = true;
  info.Code = index;
  // A category with no stored flag starts collapsed.
  info.Collapsed = Settings::ReadBool(QString::number(index), true, kCatalogueSection);
  auto* row = new QListWidgetItem(category.Caption);
  row->setData(kItemInfoRole, QVariant::fromValue(info));
  list_->addItem(row);
  // An expanded category gets its profile rows now, right below it and before the next category is
  // appended.
  if (!info.Collapsed) InsertProfiles(list_->count() - 1);
}

void TProfileList::InsertProfiles(int categoryRow) {
  // On a category row Code is the category index.
  const int index = RowInfo(categoryRow).Code;
  if (index < 0 || index >= kProfileNameSlots) return;
  // Rows go in one after another, so a gap in the positions leaves no hole in the list.
  int at = categoryRow + 1;
  for (int position = 0; position < kProfileNameSlots; ++position) {
    const QString& caption = profileNames_[static_cast<size_t>(index)][static_cast<size_t>(position)];
    if (caption.isEmpty()) continue;
    TItemInfo info;
    info.IsProfile = true;
    info.Code = FormatCodeOf(index, position);
    auto* row = new QListWidgetItem(caption);
    row->setData(kItemInfoRole, QVariant::fromValue(info));
    list_->insertItem(at++, row);
  }
}

// Only category rows are written; profile rows carry no state of their own.
void TProfileList::SaveCatalogueState() const {
  for (int row = 0; row < list_->count(); ++row) {
    const TItemInfo info = RowInfo(row);
    if (info.IsCategory) Settings::WriteBool(QString::number(info.Code), info.Collapsed, kCatalogueSection);
  }
}

TItemInfo TProfileList::RowInfo(int row) const {
  const QListWidgetItem* item = list_->item(row);
  // An out-of-range row, including -1 when nothing is current, yields a default TItemInfo instead
  // of failing.
  return item ? item->data(kItemInfoRole).value<TItemInfo>() : TItemInfo{};
}

// Toggle calls this only for a collapsed row; on an expanded one the profile rows would go in a
// second time.
void TProfileList::Expand(int row) {
  InsertProfiles(row);
  TItemInfo info = RowInfo(row);
  info.Collapsed = false;
  list_->item(row)->setData(kItemInfoRole, QVariant::fromValue(info));
}

void TProfileList::Collapse(int row) {
  while (row + 1 < list_->count() && RowInfo(row + 1).IsProfile) delete list_->takeItem(row + 1);
  TItemInfo info = RowInfo(row);
  info.Collapsed = true;
  list_->item(row)->setData(kItemInfoRole, QVariant::fromValue(info));
}

void TProfileList::Toggle(int row) {
  const TItemInfo info = RowInfo(row);
  if (!info.IsCategory) return;
  if (info.Collapsed)
    Expand(row);
  else
    Collapse(row);
}

// The code and caption are stored before setText, so the textChanged handler emits ProfileChanged
// with the new code; the focus then returns to the field and the list closes.
void TProfileList::Choose(int row) {
  const TItemInfo info = RowInfo(row);
  const QString caption = list_->item(row)->text();
  if (policy_.StoresChoice) {
    Settings::WriteString("FormatName", caption);
    Settings::WriteInteger("FormatCode", info.Code);
  }
  currentFormatCode_ = QString::number(info.Code);
  currentCaption_ = caption;
  emit ProfileChosen(info.Code, caption);
  field_->setText(caption);
  field_->setFocus();
  Close();
}

// Like Choose but with nothing written to settings and the list left as it is; a profile under a
// collapsed category gets no current row.
void TProfileList::SelectProfile(int formatCode, const QString& caption) {
  currentFormatCode_ = QString::number(formatCode);
  currentCaption_ = caption;
  emit ProfileChosen(formatCode, caption);
  field_->setText(caption);
  SelectCaption(caption);
}

void TProfileList::PressRow(int row, int x) {
  if (row < 0 || row >= list_->count()) return;
  const TItemInfo info = RowInfo(row);
  // A press in the glyph column of a category toggles it and then still makes it current;
  // elsewhere on a category it only selects.
  if (info.IsCategory && x < kGlyphColumnWidth) Toggle(row);
  if (info.IsProfile) {
    Choose(row);
    return;
  }
  list_->setCurrentRow(row);
}

// The first row whose text matches wins, and category captions take part too; with no match
// nothing is current, so Open neither scrolls nor moves the pointer.
void TProfileList::SelectCaption(const QString& caption) {
  const QString wanted = caption.trimmed();
  for (int row = 0; row < list_->count(); ++row)
    if (list_->item(row)->text().compare(wanted, Qt::CaseInsensitive) == 0) {
      list_->setCurrentRow(row);
      return;
    }
  list_->setCurrentRow(-1);
  list_->clearSelection();
}

QString TProfileList::StoredCaption() const {
  const QString stored = Settings::ReadString("FormatName", kNoStoredCaption);
  // The first run's caption names no profile; showing it would hide which profile is in effect.
  if (NamesAProfile(stored)) return stored;
  bool isNumber = false;
  // Before any choice currentFormatCode_ is empty, toInt fails and the stored caption is returned
  // unchanged.
  const QString inEffect = ProfileCaption(catalogue_, currentFormatCode_.toInt(&isNumber));
  return isNumber && !inEffect.isEmpty() ? inEffect : stored;
}

// Without stored choices the list opens on the last caption chosen in this picker.
QString TProfileList::OpeningCaption() const { return policy_.StoresChoice ? StoredCaption() : currentCaption_; }

bool TProfileList::IsOpen() const { return list_ && list_->isVisible(); }

void TProfileList::Close() {
  if (list_) list_->hide();
}

// A click on the field toggles the list; opening this way also puts the pointer on the selected
// row.
void TProfileList::FieldClicked() {
  if (IsOpen()) {
    Close();
    return;
  }
  SelectCaption(OpeningCaption());
  Open(true);
}

void TProfileList::FieldDoubleClicked() {
  // The first click of the double click has opened the list already; the second must not close it again.
  if (!IsOpen()) OpenOnCurrentCaption();
}

// The button toggles too, but resets the field text and leaves the pointer where it is.
void TProfileList::ButtonClicked() {
  if (IsOpen())
    Close();
  else
    OpenOnCurrentCaption();
}

void TProfileList::OpenOnCurrentCaption() {
  field_->setText(OpeningCaption());
  SelectCaption(field_->text());
  Open(false);
}

void TProfileList::Open(bool movePointer) {
  // Sized before the pointer moves, so the pointer lands on the selected row where it is drawn.
  PlaceList();
  list_->show();
  list_->raise();
  list_->setFocus(Qt::PopupFocusReason);
  QListWidgetItem* selected = list_->currentItem();
  // Scrolling first makes visualItemRect give a rectangle inside the viewport for the pointer
  // move.
  if (selected) list_->scrollToItem(selected);
  if (movePointer && selected) {
    const QRect rect = list_->visualItemRect(selected);
    QCursor::setPos(list_->viewport()->mapToGlobal(rect.center()));
  }
}

int TProfileList::ListWidth() const {
  // Wide enough for the longest caption, so no profile name is cut.
  QFont bold = list_->font();
  bold.setBold(true);
  const QFontMetrics normal(list_->font()), strong(bold);
  int widest = 0;
  // All categories and all their profiles count, collapsed or not, so expanding a category never
  // changes the width.
  for (size_t c = 0; c < catalogue_.size(); ++c) {
    widest = std::max(widest, kCategoryIndent + strong.horizontalAdvance(catalogue_[c].Caption));
    for (const QString& caption : catalogue_[c].Profiles)
      widest = std::max(widest, kProfileIndent + normal.horizontalAdvance(caption));
  }
  // Room for both frame edges, a vertical scroll bar and 8 px more.
  const int chrome = 2 * list_->frameWidth() + list_->style()->pixelMetric(QStyle::PM_ScrollBarExtent) + 8;
  return std::max(kListMinWidth, widest + chrome);
}

void TProfileList::PlaceList() {
  QWidget* host = list_->parentWidget();
  if (!host) return;
  const int rows = list_->count();
  // A list that fits below MaxHeight gets one spare row; for example 10 rows give 11 row heights,
  // while rows past MaxHeight give exactly MaxHeight and a scroll bar.
  int height = rows * kProfileRowHeight > policy_.MaxHeight ? policy_.MaxHeight : rows * kProfileRowHeight + kProfileRowHeight;
  const QPoint fieldTopLeft = field_->mapTo(host, QPoint(0, 0));
  int top = 0;
  if (policy_.OpensUpward) {
    // A fixed bottom edge: more rows make the list reach further up, never below the field's top.
    const int bottom = fieldTopLeft.y();
    // Clamped at the host's top; height is then recomputed so the list still ends exactly at the
    // field's top edge.
    top = std::max(0, bottom - height);
    height = bottom - top;
  } else {
    // The list starts 1 px above the field's bottom edge, overlapping its border, and is cut at
    // the host's bottom.
    top = fieldTopLeft.y() + field_->height() - 1;
    height = std::min(height, host->height() - top);
  }
  // Aligned with the field but moved left to fit: in a host 400 wide with a 316 wide list and the
  // field at x 200, left becomes 84; it never goes below 0.
  const int left = std::max(0, std::min(fieldTopLeft.x(), host->width() - ListWidth()));
  // Width is cut to the space right of left, and a negative height becomes 0.
  list_->setGeometry(left, top, std::min(ListWidth(), host->width() - left), std::max(height, 0));
}

bool TProfileList::IsPickerControl(const QWidget* widget) const {
  // Walking up the parents makes children of the controls, such as the list's viewport and scroll
  // bars, count as the picker.
  for (; widget; widget = widget->parentWidget())
    if (widget == list_ || widget == field_ || widget == button_) return true;
  return false;
}

void TProfileList::CloseOnOutsidePress(QObject* receiver, QMouseEvent* press) {
  // Closed lists, non-widget receivers and buttons other than the left one are ignored.
  if (!IsOpen() || !receiver->isWidgetType()) return;
  if (press->button() != Qt::LeftButton) return;
  // A press that a control leaves to its parent travels up as the same press: the control under the pointer
  // counts as well as the one the press is delivered to.
  if (!IsPickerControl(static_cast<QWidget*>(receiver)) &&
      !IsPickerControl(QApplication::widgetAt(press->globalPosition().toPoint())))
    Close();
}

// Every mouse press, move and release is consumed, so the line edit never selects text; a click
// needs a left press and a left release inside the field.
bool TProfileList::FilterField(QEvent* event) {
  switch (event->type()) {
    case QEvent::MouseButtonPress:
      // A press with another button clears the flag, so a following left release is no click.
      fieldPressed_ = static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton;
      return true;
    case QEvent::MouseMove:
      return true;
    case QEvent::MouseButtonRelease: {
      auto* release = static_cast<QMouseEvent*>(event);
      const bool click = fieldPressed_ && release->button() == Qt::LeftButton &&
                         field_->rect().contains(release->position().toPoint());
      fieldPressed_ = false;
      if (click) FieldClicked();
      return true;
    }
    case QEvent::MouseButtonDblClick:
      // The release that ends a double click is no click of its own.
      fieldPressed_ = false;
      if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) FieldDoubleClicked();
      return true;
    default:
      return false;
  }
}

bool TProfileList::FilterViewport(QEvent* event) {
  switch (event->type()) {
    case QEvent::MouseMove: {
      // The highlight follows the pointer; below the last row it stays where it was.
      const int row = list_->indexAt(static_cast<QMouseEvent*>(event)->position().toPoint()).row();
      // Moves are consumed either way, so the list view does no hover handling of its own.
      if (row >= 0) list_->setCurrentRow(row);
      return true;
    }
    case QEvent::MouseButtonPress: {
      auto* press = static_cast<QMouseEvent*>(event);
      if (press->button() == Qt::LeftButton) {
        const QPoint at = press->position().toPoint();
        // indexAt gives -1 below the last row, which PressRow ignores.
        PressRow(list_->indexAt(at).row(), at.x());
      }
      return true;
    }
    case QEvent::MouseButtonRelease:
      // A press may have expanded or collapsed a category, so the list is sized and placed again
      // after it.
      if (IsOpen()) PlaceList();
      return true;
    case QEvent::MouseButtonDblClick: {
      // In the glyph column each press of the double click has toggled already.
      auto* click = static_cast<QMouseEvent*>(event);
      // Past the glyph column the row made current by the press is toggled.
      if (click->button() == Qt::LeftButton && click->position().x() >= kGlyphColumnWidth) Toggle(list_->currentRow());
      return true;
    }
    default:
      return false;
  }
}

// The keyboard reaches what the mouse does: Return chooses a profile or opens and closes a category, Escape
// closes the list and goes back to the field.
bool TProfileList::FilterListKey(QEvent* event) {
  switch (static_cast<QKeyEvent*>(event)->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter: {
      const int row = list_->currentRow();
      // With no current row RowInfo returns a default info, which is passed to Toggle.
      if (RowInfo(row).IsProfile)
        Choose(row);
      else
        Toggle(row);
      return true;
    }
    case Qt::Key_Escape:
      Close();
      field_->setFocus();
      return true;
    default:
      return false;
  }
}

// Keys are handled only when sent to the list itself; the field and the viewport get only the
// mouse handling.
bool TProfileList::eventFilter(QObject* watched, QEvent* event) {
  // Only mouse events: others also arrive while the controls are being destroyed, when they are no longer
  // of their own type.
  switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::KeyPress:
      break;
    default:
      return false;
  }
  if (list_ && watched == list_ && event->type() == QEvent::KeyPress) return FilterListKey(event);
  if (list_ && watched == list_->viewport()) return FilterViewport(event);
  if (field_ && watched == field_) return FilterField(event);
  return false;
}
