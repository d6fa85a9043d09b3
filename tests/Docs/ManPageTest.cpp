// The manual pages as man shows them: the built pages render without a
// warning and carry every line of the usage text; awkward text survives roff.

#include "Docs/ManPage.h"
#include "CLI/Help.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest/QtTest>

namespace {

// The exit code starts at -1, so the empty value that man() returns for a run that did not finish
// cannot pass for success.
struct Rendered {
    int exitCode = -1;
    QString out;
    QString err;
};

// `man --warnings -l` on a file, as plain text (no overstriking) at a width
// wide enough that no table line wraps.
Rendered man(const QString &path, const QString &locale)
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // LC_ALL wins over LANG and the single LC_ variables, so the caller's locale decides the
    // output character set whatever the tester's session uses.
    environment.insert(QStringLiteral("LC_ALL"), locale);
    environment.insert(QStringLiteral("LANG"), locale);
    environment.insert(QStringLiteral("MANWIDTH"), QStringLiteral("200"));
    // With this variable set, man would keep bold and underline marks even when its output goes to
    // a pipe, and the text searches would miss words.
    environment.remove(QStringLiteral("MAN_KEEP_FORMATTING"));
    environment.remove(QStringLiteral("MANPAGER"));
    environment.remove(QStringLiteral("PAGER"));
    process.setProcessEnvironment(environment);
    // The arguments go to man as a list without a shell, so a path with blanks needs no quoting.
    // "-P cat" keeps an interactive pager from waiting for a key.
    process.start(QStringLiteral("man"),
        { QStringLiteral("--warnings"), QStringLiteral("-P"), QStringLiteral("cat"), QStringLiteral("-l"), path });
    // This is false both when man cannot be started and when it runs past 30 seconds. The default
    // value then fails the callers' checks.
    if (!process.waitForFinished(30000))
        return {};
    Rendered rendered { process.exitCode(), QString::fromUtf8(process.readAllStandardOutput()),
        QString::fromUtf8(process.readAllStandardError()) };
    // Bold and underline by overstriking, in case the pager is not cat.
    rendered.out.remove(QRegularExpression(QStringLiteral(".\b")));
    return rendered;
}

// Turns line breaks and runs of blanks into one blank, so a summary that man folds or indents
// still matches the table text.
QString simplified(const QString &text)
{
    return text.simplified();
}

// TARNWICK_BIN has to name a folder, as the pages are looked up in its sibling "man".
QString builtPage(const char *name)
{
    return qEnvironmentVariable("TARNWICK_BIN") + QStringLiteral("/../man/") + QLatin1StringView(name);
}

} // namespace

// Tests at three levels: the pages the build made, pages rendered here from a small table, and
// single terms compared as roff source without running man.
class ManPageTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void builtPagesRenderCleanly_data()
    {
        QTest::addColumn<QString>("page");
        QTest::addColumn<QString>("locale");
        // Under C the terminal device is ASCII: every glyph needs a stand-in.
        for (const char *page : { "brell.1", "tarnwick.1" })
            for (const char *locale : { "C", "C.UTF-8" })
                QTest::addRow("%s in %s", page, locale) << builtPage(page) << QString::fromLatin1(locale);
    }

    void builtPagesRenderCleanly()
    {
        QFETCH(QString, page);
        QFETCH(QString, locale);
        // Checked first so that a page that was not built fails with its path and not with an
        // error text from man.
        QVERIFY2(QFile::exists(page), qPrintable(page));
        const Rendered rendered = man(page, locale);
        // Warnings arrive on standard error. Comparing this before the exit code puts the
        // warning's own text into the failure message.
        QCOMPARE(rendered.err, QString());
        QCOMPARE(rendered.exitCode, 0);
        // Guards against a run that ends well but prints nothing.
        QVERIFY(rendered.out.contains(QStringLiteral("NAME")));
    }

    // Every term and summary of the tables reaches the page, usage lines and
    // manual-only lines alike.
    void pagesCarryTheTables_data()
    {
        QTest::addColumn<QString>("page");
        QTest::addColumn<int>("which");
        QTest::newRow("brell(1)") << builtPage("brell.1") << 0;
        QTest::newRow("tarnwick(1)") << builtPage("tarnwick.1") << 1;
    }

    void pagesCarryTheTables()
    {
        QFETCH(QString, page);
        QFETCH(int, which);
        // The row carries a number because the tables are reached through functions: 0 picks the
        // client's table, anything else the application's.
        const CLI::Help::Page &table = which == 0 ? CLI::Help::client() : CLI::Help::application();
        // C.UTF-8 keeps characters outside ASCII as they stand in the tables. The exit code is not
        // looked at, but a failed run gives an empty text and the next check fails.
        const QString text = simplified(man(page, QStringLiteral("C.UTF-8")).out);
        QVERIFY(
            text.contains(QString::fromUtf16(table.name) + QStringLiteral(" - ") + QString::fromUtf16(table.tagline)));
        for (const CLI::Help::Section &section : table.sections) {
            for (const CLI::Help::Entry &entry : section.entries) {
                const QString term = QString::fromUtf16(entry.term);
                // The term is not simplified as the summary is, so a table term with two blanks in
                // a row would not be found in the simplified page.
                QVERIFY2(text.contains(term), qPrintable(term));
                QVERIFY2(text.contains(simplified(QString::fromUtf16(entry.summary))), qPrintable(term));
            }
        }
        for (const char16_t *example : table.examples)
            QVERIFY2(text.contains(QString::fromUtf16(example)), qPrintable(QString::fromUtf16(example)));
    }

    // Text that roff would take for a request, an escape or a font change
    // still reads as written.
    void awkwardText_data()
    {
        QTest::addColumn<QString>("detail");
        QTest::addColumn<QString>("shown");
        QTest::newRow("a line that starts with a dot is no request")
            << QStringLiteral(".config is read first") << QStringLiteral(".config is read first");
        QTest::newRow("a line that starts with an apostrophe is no request")
            << QStringLiteral("'quoted' words") << QStringLiteral("'quoted' words");
        // The C++ literals double the backslash: the text is C:\temp and \fB, and roff would read
        // the latter as a switch to bold.
        QTest::newRow("a backslash is printed")
            << QStringLiteral("C:\\temp and \\fB") << QStringLiteral("C:\\temp and \\fB");
        QTest::newRow("code in backticks loses its marks")
            << QStringLiteral("run `brell ping` first") << QStringLiteral("run brell ping first");
        QTest::newRow("options keep their minus signs")
            << QStringLiteral("--status and -s") << QStringLiteral("--status and -s");
        QTest::newRow("the ellipsis has an ASCII stand-in") << QStringLiteral("wait…") << QStringLiteral("wait...");
        // The blanks are part of what is checked, since awkwardText() searches the page text
        // without simplifying it.
        QTest::newRow("indented lines are shown as typed")
            << QStringLiteral("Try:\n\n  .hidden  two  blanks") << QStringLiteral("  .hidden  two  blanks");
    }

    void awkwardText()
    {
        QFETCH(QString, detail);
        QFETCH(QString, shown);
        // A named local, so that the pointer handed to the entry stays valid until the page has
        // been rendered.
        const std::u16string detailText = detail.toStdU16String();
        const CLI::Help::Entry entries[] = { { u"probe <thing>", u"the summary", detailText.c_str() } };
        const CLI::Help::Section sections[] = { { u"PROBES", 20, entries } };
        // The braces clear the members that are not set below, such as the examples.
        CLI::Help::Page page {};
        page.name = u"probe";
        page.tagline = u"a page made in the test";
        page.sections = sections;
        QTemporaryDir folder;
        QFile file(folder.filePath(QStringLiteral("probe.1")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(ManPage::render(page, QStringLiteral("1.0")).toUtf8());
        // Closing writes out the buffered bytes before man, another process, opens the file.
        file.close();
        // The C locale forces ASCII output, which the ellipsis row depends on: "wait…" has to come
        // out as "wait...".
        const Rendered rendered = man(file.fileName(), QStringLiteral("C"));
        QCOMPARE(rendered.err, QString());
        QVERIFY2(rendered.out.contains(shown), qPrintable(rendered.out));
    }

    // Literal words bold, placeholders in italics.
    void termFonts_data()
    {
        QTest::addColumn<QString>("term");
        // Tells whether the whole term is a fixed name. BRELL_PORT with true stays bold, while the
        // capital T after --title with false becomes italic.
        QTest::addColumn<bool>("literal");
        QTest::addColumn<QString>("roff");
        QTest::newRow("a bracketed word is a placeholder") << QStringLiteral(
            "brell open [tab]") << false << QStringLiteral("\\fBbrell\\fR \\fBopen\\fR [\\fItab\\fR]");
        // The brackets stay outside the font changes, and a hyphen is written as \- so that it
        // prints as a minus sign that can be copied.
        QTest::newRow("a bracketed option is literal, its capital argument a placeholder")
            << QStringLiteral("[--title T]") << false << QStringLiteral("[\\fB\\-\\-title\\fR \\fIT\\fR]");
        QTest::newRow("alternatives are each literal")
            << QStringLiteral("init zsh|bash") << false << QStringLiteral("\\fBinit\\fR \\fBzsh\\fR|\\fBbash\\fR");
        QTest::newRow("angle brackets hold a placeholder")
            << QStringLiteral("<0-100>") << false << QStringLiteral("<\\fI0\\-100\\fR>");
        QTest::newRow("a variable is a name, not a placeholder")
            << QStringLiteral("BRELL_PORT") << true << QStringLiteral("\\fBBRELL_PORT\\fR");
    }

    void termFonts()
    {
        QFETCH(QString, term);
        QFETCH(bool, literal);
        QFETCH(QString, roff);
        QCOMPARE(ManPage::term(term, literal), roff);
    }
};

QTEST_GUILESS_MAIN(ManPageTest)
#include "ManPageTest.moc"
