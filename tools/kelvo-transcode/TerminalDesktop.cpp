/*
 * Prints each message box to standard error instead of showing it, then returns a fixed answer.
 */
#include "TerminalDesktop.h"

#include <cstdio>

TMsgResult TTerminalDesktop::MessageBox(QWidget*, const QString& text, const QString& caption, TMsgIcon,
                                        TMsgButtons buttons) {
  // Only a Yes/No question is answered Yes; every other button set returns Ok.
  const bool question = buttons == TMsgButtons::YesNo;
  std::fprintf(stderr, "kelvo-transcode: %s: %s%s\n", caption.toUtf8().constData(), text.toUtf8().constData(),
               question ? " Yes" : "");
  return question ? TMsgResult::Yes : TMsgResult::Ok;
}
