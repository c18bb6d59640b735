#pragma once
#include "edit/WaterMarkSettings.h"
#include "jobs/JobRecord.h"

#include <QDialog>
#include <QFont>
#include <QString>

#include <memory>
#include <mutex>

class QCheckBox;
class QComboBox;
class QFontComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSlider;
class QSpinBox;
class QTabWidget;
class TBitmap;
class TDialogPreview;
class TJobList;

// The effects and watermark dialog: picture effects, a text and a picture watermark for the selected job,
// previewed live on its file from the controls. OK stores them with the pixel positions the preview measured.
class TfrmWaterMark : public QDialog {
  Q_OBJECT
public:
  // The media libraries come from libraryFolder when they are not loaded yet.
  TfrmWaterMark(QString libraryFolder, TJobList& jobs, QWidget* parent = nullptr);
  ~TfrmWaterMark() override;

  // Shows the dialog modally for the selected row (row 0 when none is selected).
  void Execute();
  // Everything a show does before the dialog appears.
  void PrepareShow();

  TDialogPreview* Preview() const { return preview_.get(); }
  // What the controls say now, as the preview draws it.
  TWaterMarkSettings Settings() const;
  TMeasuredPositions Measured() const;

  QGroupBox *suiGroupBox1, *suiGroupBox2;
  QLabel* imgOutput;
  QTabWidget* suiPageControl1;
  // Page "Add Text".
  QLineEdit* edtFont;
  QFontComboBox* suiFontCmb;
  QComboBox *suiFontSizeCmb, *suiColorBoxcmb;
  QCheckBox *suiChkBold, *suiChkItalic, *suiChkUnderline, *suiChkStrikeOut;
  QSlider *trcTextHoriz, *trcTextVert, *trcTextTran;
  QLineEdit *edtTextHoriz, *edtTextVert, *edtTextTran;
  QPushButton* btnClearText;
  // Page "Add Image".
  QLineEdit* edtAddImage;
  QPushButton* btnBrows;
  QSlider *trcImageHoriz, *trcImageVert, *trcImageAlpha;
  QLineEdit *edtImageHoriz, *edtImageVert, *edtImageAlpha;
  QRadioButton *rbTransparent1, *rbTransparent2;
  QPushButton* btnClearImage;
  // Page "Effect".
  QSlider *trcBrightness, *trcContrast, *trcSaturation, *trcExposure, *trcAutoadjust;
  QSpinBox *spedtBrightness, *spedtContrast, *spedtSaturation, *spedtExposure, *spedtAutoadjust;
  QRadioButton* rbAudioadjust;
  QCheckBox *chkProcessText, *chkProcessImage;
  QPushButton* btnReset;

  QPushButton *btnOk, *btnCancel;

protected:
  void done(int result) override;

private:
  QWidget* BuildTextPage();
  QWidget* BuildImagePage();
  QWidget* BuildEffectPage();
  void LayOut();
  void Connect();
  void ConnectFontControls();
  void LoadJob(const TlvFilesRecord& job);
  void LoadFont(const TlvFilesRecord& job);
  void FontTextChanged();
  void ImagePathChanged();
  void ApplySampleFont();
  void ClearText();
  void ClearImage();
  void ResetEffects();
  void Browse();
  void Store();
  // The controls changed: the preview draws from the new settings from its next picture on.
  void Refresh();
  void ForgetPicture();
  // On the player's decoding thread.
  void DrawFrame(TBitmap& frame);

  QString libraryFolder_;
  TJobList& jobs_;
  QFont sample_;  // the text's font as edtFont shows it
  mutable std::mutex hookMutex_;  // guards the four below, used by the hook
  TWaterMarkSettings settings_;
  TMeasuredPositions measured_;
  TlvFilesRecord cropJob_;
  TPictureCache pictures_;
  std::unique_ptr<TDialogPreview> preview_;  // last: its player stops before the hook's state goes
};
