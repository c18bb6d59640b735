#pragma once
#include <QSlider>

// A horizontal slider that also shows a chosen range of its values as a band along its groove.
class TSelectionSlider : public QSlider {
  Q_OBJECT
public:
  explicit TSelectionSlider(QWidget* parent = nullptr);

  void SetSelection(int start, int end);
  void SetSelStart(int start) { SetSelection(start, selEnd_); }
  void SetSelEnd(int end) { SetSelection(selStart_, end); }
  int SelStart() const { return selStart_; }
  int SelEnd() const { return selEnd_; }

protected:
  void paintEvent(QPaintEvent* event) override;

private:
  int selStart_ = 0, selEnd_ = 0;
};
