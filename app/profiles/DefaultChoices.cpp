#include "profiles/DefaultChoices.h"

#include "FFmpeg/OptionValues.h"
#include "profiles/FormatFile.h"
#include "profiles/LabelTables.h"

#include <optional>

namespace Profiles {

namespace {

// One list of the definition with its default item, as a filled combo with that item selected.
struct TDefault {
  int Index = -1;  // -1 when the default lies outside the list
  QString Text;

  TDefault(const TProfileDefinition& definition, const QString& list) {
    const QStringList items = definition.ListItems(list);
    const int index = definition.DefaultIndex(list);
    if (index >= 0 && index < items.size()) Index = index, Text = items[index];
  }
};

// A typed list the profile does not offer (no list, or an empty one) is greyed and stores nothing.
bool Offered(const TProfileDefinition& definition, const QString& list) {
  const QString value = definition.ListValue(list);
  return value != kNullList && !value.isEmpty();
}

// A picked list: its index, then the value its label stands for.
void StorePicked(const TProfileDefinition& definition, const TProfileChoices& choices, const QString& list,
                 std::optional<QString> (*valueOf)(const QString&)) {
  const TDefault item(definition, list);
  choices.WriteInteger("i" + list, item.Index);
  if (item.Index < 0) return;
  if (const std::optional<QString> value = valueOf ? valueOf(item.Text) : item.Text)
    choices.WriteString("para" + list, *value);
}

// A typed rate: stored as shown when it is a value the field accepts.
void StoreRate(const TProfileDefinition& definition, const TProfileChoices& choices, const QString& list,
               bool fraction) {
  if (!Offered(definition, list)) return;
  const TDefault item(definition, list);
  const std::string text = item.Text.toStdString();
  if (item.Text != kAsSource && !IsIntegerText(text) && !(fraction && IsNumberText(text))) return;
  choices.WriteInteger("i" + list, item.Index);
  choices.WriteString("para" + list, item.Text);
}

void StoreFrameSize(const TProfileDefinition& definition, const TProfileChoices& choices) {
  if (!Offered(definition, "VideoSize")) return;
  const TDefault item(definition, "VideoSize");
  if (item.Text != kAsSource) {
    const qsizetype x = item.Text.lastIndexOf(QLatin1Char('x'));
    const std::string width = item.Text.left(x).toStdString(), height = item.Text.mid(x + 1).toStdString();
    if (x < 0 || !IsIntegerText(width) || !IsIntegerText(height)) return;
    const int w = StrictInt(width), h = StrictInt(height);
    if (w == 0 || h == 0 || w % 2 || h % 2) return;
  }
  choices.WriteInteger("iVideoSize", item.Index);
  choices.WriteString("paraVideoSize", item.Text);
}

}  // namespace

void StoreDefaultChoices(const TProfileDefinition& definition, const TProfileChoices& choices) {
  // Each group is offered exactly when its encoder list has items.
  if (!definition.ListItems("VideoEncoder").isEmpty()) {
    StorePicked(definition, choices, "VideoEncoder", VideoEncoderName);
    const TDefault encoder(definition, "VideoEncoder");
    if (encoder.Index >= 0 && IsH264Label(encoder.Text) && VideoEncoderName(encoder.Text))
      CopyH264Extras(definition, choices);
    StoreFrameSize(definition, choices);
    StorePicked(definition, choices, "FrameRate", nullptr);
    StoreRate(definition, choices, "VideoBitRate", false);
    choices.WriteString("paraZoom", ZoomValue(0));
  }
  if (!definition.ListItems("AudioEncoder").isEmpty()) {
    StorePicked(definition, choices, "AudioEncoder", AudioEncoderName);
    StoreRate(definition, choices, "AudioBitRate", true);
    StoreRate(definition, choices, "SampleRate", false);
    StorePicked(definition, choices, "Channel", ChannelValue);
    StorePicked(definition, choices, "Volume", VolumeValue);
  }
}

}  // namespace Profiles
