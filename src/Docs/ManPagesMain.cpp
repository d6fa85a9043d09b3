// Writes brell.1 and tarnwick.1 into a folder (run by the build).

#include "Docs/ManPage.h"
#include "Support/AppInfo.h"

#include <QFile>
#include <QSaveFile>

#include <cstdio>

namespace {

bool write(const QString &path, const QString &text)
{
    // QSaveFile writes to a temporary file and puts it in place at commit, so a failed run leaves
    // an existing page as it was.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        std::fprintf(
            stderr, "tarnwick-manpages: cannot write %s: %s\n", qPrintable(path), qPrintable(file.errorString()));
        return false;
    }
    // The result needs no check here: QSaveFile remembers a failed write, and commit then returns
    // false.
    file.write(text.toUtf8());
    if (!file.commit()) {
        std::fprintf(
            stderr, "tarnwick-manpages: cannot write %s: %s\n", qPrintable(path), qPrintable(file.errorString()));
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fputs("usage: tarnwick-manpages FOLDER\n", stderr);
        return 2;
    }
    const QString folder = QFile::decodeName(argv[1]);
    const QString version = AppInfo::version();
    // The && stops at the first failure: if brell.1 cannot be written, tarnwick.1 is not tried.
    const bool written = write(folder + QStringLiteral("/brell.1"), ManPage::render(CLI::Help::client(), version))
        && write(folder + QStringLiteral("/tarnwick.1"), ManPage::render(CLI::Help::application(), version));
    return written ? 0 : 1;
}
