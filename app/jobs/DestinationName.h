#pragma once
#include <QString>

class QWidget;

// The full path of the output file planned for a source: the output folder ("OutPutDir"), the source's base
// name, "_(new)" or the first free "_(new_N)", then the tail (".mp4", "_ipod.mp4"). Nothing is created but a
// missing output folder; one that cannot be created is reported and replaced by the default folder, which
// is stored. Message boxes are parented to parent. A folder given by the caller is used instead of the stored
// one; when it cannot be created, std::runtime_error says so and nothing is stored.
QString BuildDestinationName(const QString& sourcePath, const QString& tail, QWidget* parent = nullptr,
                             const QString& folder = {});

// Creates a folder with its missing parents; false with the system's reason when it cannot.
bool CreateFolder(const QString& folder, QString* reason = nullptr);

// A stored folder ready for writing: created when missing; one that cannot be created is reported and replaced
// by the default folder, which is created and stored under settingKey.
QString UsableFolder(const QString& folder, const QString& settingKey, QWidget* parent = nullptr);
