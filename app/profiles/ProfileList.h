#pragma once
#include "profiles/Catalogue.h"

#include <QColor>
#include <QMetaType>
#include <QObject>
#include <QPointer>
#include <QString>

#include <array>

class QEvent;
class QLineEdit;
class QListWidget;
class QMouseEvent;
class QToolButton;
class QWidget;

// What one row of the profile drop-down list stands for. Exactly one of IsProfile and IsCategory is set.
struct TItemInfo {
  bool IsProfile = false;
  bool IsCategory = false;
  bool Collapsed = false;  // category rows: its profile rows are not in the list
  int Code = 0;            // category row: category index; profile row: format code
};
Q_DECLARE_METATYPE(TItemInfo)

// Captions of the built catalogue by [category index][position]; an empty entry holds no profile.
constexpr int kProfileNameSlots = 51;
using TProfileNames = std::array<std::array<QString, kProfileNameSlots>, kProfileNameSlots>;

// Where the list's rows keep their TItemInfo.
constexpr int kItemInfoRole = Qt::UserRole + 1;
// Rows are drawn at a fixed height: the glyph column and the sizing rules count in rows of this height.
constexpr int kProfileRowHeight = 20;
// Presses left of this x (viewport pixels) on a category row expand or collapse it.
constexpr int kGlyphColumnWidth = 20;
// Face of the list and of the fields beside it.
inline const QColor kProfileListFace(246, 247, 248);
// Gives a control the list's face as its base colour (the picker's field and the fields that sit beside it).
void PaintListFace(QWidget* widget);

// How a picker differs between the main window and the settings dialog.
struct TProfileListPolicy {
  // The main window stores a choice in the settings file at once and opens on the stored caption;
  // the dialog keeps its choice to itself until the user confirms it.
  bool StoresChoice = true;
  // Upward: the list ends at edt1's top edge and grows towards the top of the window.
  // Downward: the list starts at edt1's bottom edge.
  bool OpensUpward = true;
  // Height limit; below it the list is one row taller than its rows.
  int MaxHeight = 386;

  static TProfileListPolicy MainWindow() { return {}; }
  static TProfileListPolicy SettingsDialog() { return {false, false, 247}; }
};

// The output profile picker: the read-only field edt1 with its drop-down button imgbtn1 and the owner-drawn
// list lst1 of categories that expand and collapse. It takes over the three controls it is given (their
// events, the list's rows and drawing) and closes the list on any press elsewhere in the application and
// when the application loses the focus.
class TProfileList : public QObject {
  Q_OBJECT
public:
  TProfileList(QListWidget* lst1, QLineEdit* edt1, QToolButton* imgbtn1, const TProfileListPolicy& policy,
               QObject* parent = nullptr, const TCatalogue& catalogue = EditionCatalogue());

  // Fills the list from the catalogue with the stored collapsed states and shows the stored caption.
  void BuildCatalogue();
  bool IsBuilt() const { return built_; }
  // Stores every category's collapsed state under "lstformat".
  void SaveCatalogueState() const;

  // The current profile: its format code as decimal text, and its caption.
  const QString& CurrentFormatCode() const { return currentFormatCode_; }
  const QString& CurrentCaption() const { return currentCaption_; }
  void SetCurrentFormatCode(const QString& code) { currentFormatCode_ = code; }
  // Makes a profile current without a press on its row (the settings dialog's confirmation).
  void SelectProfile(int formatCode, const QString& caption);

  const TProfileNames& ProfileNames() const { return profileNames_; }
  TItemInfo RowInfo(int row) const;
  bool IsOpen() const;

  // The ways in: a click and a double click on edt1, a click on imgbtn1.
  void FieldClicked();
  void FieldDoubleClicked();
  void ButtonClicked();
  void Close();

signals:
  // edt1's text actually changed, whoever changed it; the option panel refills for this code.
  void ProfileChanged(const QString& formatCode);
  // A profile was made current, by a press on its row or through SelectProfile; sent before edt1 changes.
  void ProfileChosen(int formatCode, const QString& caption);

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  void AppendCategory(int index);
  bool NamesAProfile(const QString& caption) const;
  void InsertProfiles(int categoryRow);
  void Expand(int row);
  void Collapse(int row);
  void Toggle(int row);
  void Choose(int row);
  void PressRow(int row, int x);
  void SelectCaption(const QString& caption);
  void Open(bool movePointer);
  void OpenOnCurrentCaption();
  void PlaceList();
  int ListWidth() const;
  QString StoredCaption() const;
  // The caption whose row is selected when the list opens: the stored one, or the dialog's own choice.
  QString OpeningCaption() const;
  bool IsPickerControl(const QWidget* widget) const;
  bool FilterField(QEvent* event);
  bool FilterViewport(QEvent* event);
  bool FilterListKey(QEvent* event);
  void CloseOnOutsidePress(QObject* receiver, QMouseEvent* press);

  QPointer<QListWidget> list_;
  QPointer<QLineEdit> field_;
  QPointer<QToolButton> button_;
  TProfileListPolicy policy_;
  const TCatalogue& catalogue_;
  TProfileNames profileNames_;
  QString currentFormatCode_;
  QString currentCaption_;
  bool built_ = false;
  bool fieldPressed_ = false;
};
