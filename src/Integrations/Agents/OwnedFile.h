#pragma once
// Files that Tarnwick alone writes among an agent's own (a hook file, a plugin):
// written whole when their bytes change, removed whole, and never touched when
// a file of that name is somebody else's (it lacks Tarnwick's marker).

#include "Integrations/Agents/ClaudeCodeSettings.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace OwnedFile {

// Whether the file is there and mentions the marker.
bool isOurs(const QString &path, const QString &marker);

// Writes `bytes` at `path` (making its folder) atomically, only when they change.
std::optional<ClaudeCode::WriteError> write(const QString &path, const QByteArray &bytes, const QString &marker);

// Removes the file; a missing one is no error.
std::optional<ClaudeCode::WriteError> remove(const QString &path, const QString &marker);

} // namespace OwnedFile
