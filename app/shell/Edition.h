#pragma once
#include <QString>

// The strings that tell the two editions apart. Exactly one edition is compiled into a program.
struct TEditionValues {
  QString SettingsFileName;
  QString FormatFileName;
  QString AppTitle;
  QString VersionText;
  QString ProductURL;
  QString HelpURL;
  QString DownloadURL;
  QString SupportURL;   // the maker's home page
  QString SplashFile;   // relative to the executable's folder
  QString BuiltInCover; // resource shown when the splash file is missing
  QString OtherEditionTitle;  // the "Related Software" menu links to the sibling edition
  QString OtherEditionURL;
  bool Divx = false;  // selects the profile catalogue
  QString FeedURL;    // the news and update feed on the maker's site
};

// The edition in force, from the edition library linked into the executable.
const TEditionValues& Edition();
// Either edition's strings, for tools that serve both.
const TEditionValues& EditionValuesOf(bool divx);

// The edition object: product strings and the paths of the two configuration files.
class TGlobalObject {
public:
  const QString& SettingsFile() const { return settingsFile_; }
  const QString& FormatFile() const { return formatFile_; }
  const QString& AppTitle() const { return appTitle_; }
  const QString& VersionText() const { return versionText_; }
  const QString& ProductURL() const { return productURL_; }
  const QString& HelpURL() const { return helpURL_; }
  const QString& DownloadURL() const { return downloadURL_; }

  // The two paths ignore a value of three characters or fewer, every other setter an empty value.
  void SetSettingsFile(const QString& value);
  void SetFormatFile(const QString& value);
  void SetAppTitle(const QString& value);
  void SetVersionText(const QString& value);
  void SetProductURL(const QString& value);
  void SetHelpURL(const QString& value);
  void SetDownloadURL(const QString& value);

  // Fills every field from the edition in force, with the configuration files in the given folders.
  void FillFromEdition(const QString& settingsFolder, const QString& formatFolder);

private:
  QString settingsFile_, formatFile_, appTitle_, versionText_, productURL_, helpURL_, downloadURL_;
};

// The one edition object while the main window exists; nullptr otherwise.
TGlobalObject* GlobalObject();
void SetGlobalObject(TGlobalObject* object);

// " major.minorreleasebuild ": 3.3.0.0 → " 3.300 ", 1.2.10.4 → " 1.2104 ".
QString BuildVersionText(int major, int minor, int release, int build);
// The version text of the running program.
QString BuildVersionText();

// Where the settings file lives: beside the executable, or ~/.config/kelvo when that folder is not writable.
QString DefaultSettingsFolder();
