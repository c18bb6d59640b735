#pragma once
#include <QString>

// One news entry of the feed: a line of text and the page it leads to.
struct TAdInfo {
  QString Info;
  QString Url;
};
