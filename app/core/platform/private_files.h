#pragma once

#include <QString>

// Folders and files only their owner may open: what the app writes (its log, its settings, its
// dictations) is never readable by another user, not even for a moment.
namespace private_files {

// Creates the folder and any missing folders above it with mode 0700, and gives the folder
// itself mode 0700 when it already existed. False when it cannot be created.
bool makeFolder(const QString& path);

// Creates the file with mode 0600 when it is missing (an existing one is set to 0600), so that
// opening it afterwards never finds it readable by others. False when it cannot be created.
bool makeFile(const QString& path);

} // namespace private_files
