#pragma once
// Reading small kernel files (/proc) whole with plain system calls: scans and
// lookups open many of them, and QFile's machinery costs more than the read.

#include <QByteArray>

#include <optional>

namespace ProcFile {

// The whole file; none when it cannot be opened or read.
std::optional<QByteArray> read(const QByteArray &path);

} // namespace ProcFile
