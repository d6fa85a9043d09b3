#pragma once
// Reading small kernel files (/proc) whole with plain system calls: scans and
// lookups open many of them, and QFile's machinery costs more than the read.

#include <QByteArray>
#include <QList>

#include <optional>

namespace ProcFile {

// The whole file; none when it cannot be opened or read.
std::optional<QByteArray> read(const QByteArray &path);

// The fields of a /proc/PID/stat line after the command name (state, parent,
// process group, …), which may itself hold spaces and ")"; empty when the
// line has no command name.
QList<QByteArray> statFields(const QByteArray &stat);

} // namespace ProcFile
