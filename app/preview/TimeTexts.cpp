/*
 * Formats microsecond times for the preview's labels.
 */
#include "preview/TimeTexts.h"

#include "Probe/ProbeReport.h"

#include <cmath>

QString PositionText(int64_t microseconds) { return QString::fromStdString(DurationText(microseconds)); }

QString LengthText(int64_t microseconds) {
  // Rounds to whole seconds first: 3,725,600,000 µs gives 3726 s, which reads "1:02:06".
  const int64_t seconds = std::max<int64_t>(0, std::llround(microseconds / 1e6));
  return QString::asprintf("%lld:%.2d:%.2d", static_cast<long long>(seconds / 3600),
                           static_cast<int>(seconds / 60 % 60), static_cast<int>(seconds % 60));
}
