#pragma once
// The built-in encoder presets: lines of name=value for the x264 encoder's options, in the names this
// library generation accepts.
#include <string>
#include <vector>

struct TOptionsPreset {
  std::string Name;
  std::string Text;
};

const std::vector<TOptionsPreset>& BuiltInPresets();
// Case-insensitive; null when there is no preset of that name.
const TOptionsPreset* FindBuiltInPreset(const std::string& name);
