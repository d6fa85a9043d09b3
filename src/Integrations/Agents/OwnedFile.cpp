/*
 * Creates, replaces and deletes whole files, and refuses when a file already at the path lacks the
 * marker text. write() and remove() both load the present bytes through read() first and decide
 * from them. A result of nullopt means success, also when there was nothing to do.
 */
#include "Integrations/Agents/OwnedFile.h"

#include "Integrations/Agents/HookJson.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

using namespace Qt::Literals::StringLiterals;

namespace OwnedFile {

namespace {

using Kind = ClaudeCode::WriteError::Kind;

std::optional<ClaudeCode::WriteError> error(Kind kind, const QString &text)
{
    return ClaudeCode::WriteError { kind, text };
}

// The file's bytes, or why it cannot be read; none when it is missing.
std::optional<ClaudeCode::WriteError> read(const QString &path, std::optional<QByteArray> &bytes)
{
    QFile file(path);
    if (!file.exists())
        return std::nullopt;
    if (!file.open(QIODevice::ReadOnly))
        return error(Kind::unreadable, u"cannot read %1: %2"_s.arg(path, file.errorString()));
    // An empty file still sets bytes, so the callers can tell it from a missing one.
    bytes = file.readAll();
    return std::nullopt;
}

std::optional<ClaudeCode::WriteError> notOurs(const QString &path)
{
    return error(Kind::notObject, u"%1 was not written by Tarnwick; move it away to connect"_s.arg(path));
}

} // namespace

bool isOurs(const QString &path, const QString &marker)
{
    const auto text = HookJson::readUtf8(path);
    return text && text->contains(marker);
}

std::optional<ClaudeCode::WriteError> write(const QString &path, const QByteArray &bytes, const QString &marker)
{
    std::optional<QByteArray> existing;
    if (auto failure = read(path, existing))
        return failure;
    // The new bytes need the marker as well, or the next write() or remove() would take the file
    // for somebody else's.
    if (existing && !existing->contains(marker.toUtf8()))
        return notOurs(path);
    // A missing file never equals bytes, so even empty content gets its file created.
    if (existing == bytes)
        return std::nullopt;
    const QString folder = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(folder))
        return error(Kind::folder, u"cannot create the folder %1"_s.arg(folder));
    QSaveFile output(path);
    // QSaveFile writes to a temporary file and replaces the target in commit(), so a failure at
    // any of these steps leaves the old content in place.
    if (!output.open(QIODevice::WriteOnly) || output.write(bytes) != bytes.size() || !output.commit()) {
        const QString reason = output.errorString();
        output.cancelWriting();
        return error(Kind::write, u"cannot write %1: %2"_s.arg(path, reason));
    }
    return std::nullopt;
}

std::optional<ClaudeCode::WriteError> remove(const QString &path, const QString &marker)
{
    std::optional<QByteArray> existing;
    if (auto failure = read(path, existing))
        return failure;
    if (!existing)
        return std::nullopt;
    if (!existing->contains(marker.toUtf8()))
        return notOurs(path);
    QFile file(path);
    if (!file.remove())
        return error(Kind::write, u"cannot remove %1: %2"_s.arg(path, file.errorString()));
    return std::nullopt;
}

} // namespace OwnedFile
