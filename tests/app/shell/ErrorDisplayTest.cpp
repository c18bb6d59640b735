#include "shell/ErrorDisplay.h"

#include "FFmpegLoader/LavError.h"
#include "support/AppFixture.h"

#include <QCoreApplication>
#include <QEvent>

namespace {

TEST(ErrorDisplayTest, AFullStopIsAddedOnlyAfterLettersDigitsAndTheLike) {
  const std::pair<const char*, const char*> cases[] = {
      {"Disk full", "Disk full."}, {"Error 42", "Error 42."}, {"Really?", "Really?."},
      {"Done.", "Done."},          {"Stop!", "Stop!"},        {"(see log)", "(see log)"}, {"", ""}};
  for (auto [message, shown] : cases) EXPECT_EQ(ErrorDisplayText(message), shown) << message;
}

class ErrorDisplayAppTest : public AppTest {};

// Throws from its event handler, as a window's handler does when an operation fails.
class TThrower : public QObject {
public:
  int Calls = 0;
  bool event(QEvent* event) override {
    if (event->type() != QEvent::User) return QObject::event(event);
    if (++Calls == 1) throw FFmpegException("Unknown format");
    throw std::runtime_error("Cannot write file (disk full)");
  }
};

// An error thrown by a handler reaches the display through the application object and the program goes on.
TEST_F(ErrorDisplayAppTest, ErrorsThrownByHandlersAreShownWithTheirIcon) {
  TThrower thrower;
  QEvent first(QEvent::User), second(QEvent::User);
  QCoreApplication::sendEvent(&thrower, &first);
  QCoreApplication::sendEvent(&thrower, &second);
  EXPECT_EQ(thrower.Calls, 2);
  ASSERT_EQ(desktop.Messages.size(), 2u);
  EXPECT_EQ(desktop.Messages[0].Text, "Unknown format.");
  EXPECT_EQ(desktop.Messages[0].Icon, TMsgIcon::Warning);
  EXPECT_EQ(desktop.Messages[0].Caption, "Kelvo Video Converter");
  EXPECT_EQ(desktop.Messages[1].Text, "Cannot write file (disk full)");
  EXPECT_EQ(desktop.Messages[1].Icon, TMsgIcon::Error);
  EXPECT_EQ(desktop.Messages[1].Buttons, TMsgButtons::Ok);
}

}  // namespace
