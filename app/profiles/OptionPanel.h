#pragma once
#include "profiles/FormatFile.h"

#include <QObject>
#include <QString>

#include <array>
#include <functional>
#include <optional>

class QComboBox;
class QGroupBox;
class QKeyEvent;
class QWidget;

namespace Profiles {

// The ten options of a profile, in the order of their controls: five video, then five audio.
enum class TOption {
  VideoSize, VideoEncoder, VideoBitRate, FrameRate, Zoom,
  SampleRate, AudioBitRate, AudioEncoder, Channel, Volume
};
constexpr int kOptionCount = 10;
using TOptionCombos = std::array<QComboBox*, kOptionCount>;

// Builds the "Video Options" and "Audio Options" groups with their captioned combos; the typed options
// (frame size and the three rates) accept typed text, the others only offer their lists.
TOptionCombos BuildOptionGroups(QWidget* parent, QGroupBox** videoGroup, QGroupBox** audioGroup);

// What the frame-size check found.
enum class TFrameSizeCheck {
  AsSource,   // "as source": nothing to check or store
  Invalid,    // not width x height: told so, nothing to store
  Valid,      // two even numbers above 0
  Corrected,  // told the nearest even size, which is now in the field
};

// One window's ten option combos and everything the main panel and the settings dialog share: filling
// them from a profile's definition, showing stored choices, the enabling rule, the checks with their
// messages, the key filters of the typed fields, and turning a combo's state into stored choices.
class TOptionControls : public QObject {
  Q_OBJECT
public:
  TOptionControls(const TOptionCombos& combos, QWidget* window);

  QComboBox* Combo(TOption option) const { return combos_[static_cast<size_t>(option)]; }
  static bool IsTyped(TOption option);
  // The definition's list key ("VideoSize" ...); empty for the zoom, whose items are fixed.
  static QString ListKey(TOption option);

  // Replaces the items of the combos with the definition's lists ("null" gives none); each drop-down shows
  // all of its items at once. Then the enabling rule.
  void FillLists(const TProfileDefinition& definition);
  void FillList(TOption option, const TProfileDefinition& definition);
  // Each group is usable exactly when its encoder list has items; an audio profile greys the video group.
  void ApplyEnabling();
  // Shows a typed text: the item with that text (letter case ignored) is selected, else the text is typed.
  void ShowText(TOption option, const QString& text);
  // Selects an item; an index outside the list leaves no selection and no text.
  void SelectItem(TOption option, int index);
  // The zoom items of a refilled panel, with the item of a stored value ("full", "lbox", "pan") selected.
  void ShowZoom(const QString& value);
  // The definition's default item in every list and the first zoom item.
  void SelectDefaults(const TProfileDefinition& definition);

  // The selected item; for a typed field whose text is not the selected item's, -1.
  int ChosenIndex(TOption option) const;

  // The frame-size check, with its message; a size that is not a multiple of 2 is corrected in the field.
  TFrameSizeCheck CheckFrameSize();
  // Whether a rate field holds a number it may hold (or "as source"); otherwise the message, and the second
  // item selected when there is one.
  bool CheckRate(TOption option);

  // The stored choices of one option: its "i" index, then its value by the label tables. A label outside
  // its table (or no selection) stores only the index. A volume label without a whole percentage raises
  // the conversion's "'%s' is not a valid integer value" after the index is stored.
  void WriteIndex(TOption option, const TProfileChoices& choices) const;
  void WriteValue(TOption option, const TProfileChoices& choices, const TProfileDefinition& definition) const;

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  // Runs when a typed field loses the focus to another control of the window.
  virtual void FieldLeft(TOption) {}
  // A message box of the panel, over its window.
  void Tell(const QString& text, const QString& caption = {}) const;
  QWidget* Window() const { return window_; }

private:
  std::optional<TOption> TypedOptionOf(const QObject* watched) const;
  bool FilterKey(TOption option, const QKeyEvent& key) const;

  TOptionCombos combos_;
  QWidget* window_;
  bool leaving_ = false;
};

// The main window's panel: every accepted change is stored at once in the current profile's choices.
class TOptionPanel : public TOptionControls {
  Q_OBJECT
public:
  TOptionPanel(const TOptionCombos& combos, QWidget* window, std::function<int()> formatCode);

  // Shows the current profile: its lists, then its stored choices. A profile that has a definition but no
  // choices yet first gets its definition's defaults stored, as "Default" stores them, so the panel and a
  // conversion with it agree from the start.
  void FillOptionPanel();
  // "Default": the definition's default items, each stored as if chosen by hand.
  void RestoreProfileDefaults();
  // A user's change of one option: its check, then its choices stored.
  void OptionChanged(TOption option);
  // Leaving the frame-size field; also run by the batch start so a typed size is checked and stored.
  void FrameSizeLeft();

protected:
  void FieldLeft(TOption option) override;

private:
  TProfileDefinition Definition() const;
  TProfileChoices Choices() const;
  // Runs a handler; an error it raises goes to the error display and the panel carries on.
  void Guarded(const std::function<void()>& handler);

  std::function<int()> formatCode_;
};

}  // namespace Profiles
