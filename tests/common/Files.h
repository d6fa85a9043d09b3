#pragma once
// Reading and writing whole files in tests, such as the agents' settings files.

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest/QTest>

// The file's bytes, or none when it cannot be read.
inline QByteArray readBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The file's top-level JSON object, or an empty one.
inline QJsonObject readJson(const QString &path)
{
    return QJsonDocument::fromJson(readBytes(path)).object();
}

// Replaces the file with bytes, making its folder first.
inline void writeBytes(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

// Replaces the file with a /bin/sh script of the body, executable by its owner
// unless told otherwise.
inline void writeScript(const QString &path, const QByteArray &body, bool executable = true)
{
    writeBytes(path, "#!/bin/sh\n" + body + "\n");
    if (executable)
        QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}
