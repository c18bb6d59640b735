#pragma once
#include <QString>

// One entry of the news feed: the line shown and the page it leads to.
struct TAdInfo {
  QString Info;
  QString Url;
};
