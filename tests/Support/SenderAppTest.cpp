// Which desktop application id the client sends for the program that started it.

#include "Support/SenderApp.h"

#include <QHash>
#include <QtTest/QtTest>

class SenderAppTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Rows are in NAME=value form. Several set two or more variables at once to pin which one
    // wins; an empty `app` means that no application was recognised.
    void identify_data()
    {
        QTest::addColumn<QStringList>("variables");
        QTest::addColumn<QString>("app");

        auto row = [](const char *reason, const QStringList &variables, const char *app) {
            QTest::newRow(reason) << variables << QString::fromUtf8(app);
        };
        row("nothing known", { QStringLiteral("TERM=xterm-256color") }, "");
        // The order is BRELL_APP, then __CFBundleIdentifier, then what the terminal's own
        // variables suggest.
        row("BRELL_APP before everything",
            { QStringLiteral("BRELL_APP=x.y"), QStringLiteral("__CFBundleIdentifier=a.b"),
                QStringLiteral("TERM_PROGRAM=vscode") },
            "x.y");
        row("__CFBundleIdentifier before inference",
            { QStringLiteral("__CFBundleIdentifier=a.b"), QStringLiteral("KITTY_WINDOW_ID=3") }, "a.b");
        // The lookup finds the name but gives an empty string, and the search must go on to the
        // kitty variable.
        row("an empty BRELL_APP counts as unset", { QStringLiteral("BRELL_APP="), QStringLiteral("KITTY_WINDOW_ID=3") },
            "kitty");
        // A terminal started from another inherits its variables, so both can be set at once;
        // TERM_PROGRAM has to be considered before GNOME_TERMINAL_SCREEN.
        row("VS Code's terminal inside GNOME Terminal is VS Code",
            { QStringLiteral("TERM_PROGRAM=vscode"), QStringLiteral("GNOME_TERMINAL_SCREEN=/org/gnome/Terminal/1") },
            "code");
        // A TERM_PROGRAM of "tmux" must not end the search, or the Konsole variable would not be
        // reached.
        row("tmux tells nothing; the terminal around it does",
            { QStringLiteral("TERM_PROGRAM=tmux"), QStringLiteral("KONSOLE_VERSION=230402") }, "org.kde.konsole");
        row("TERM_PROGRAM is matched without case", { QStringLiteral("TERM_PROGRAM=wezterm") },
            "org.wezfurlong.wezterm");
        row("GNOME Terminal", { QStringLiteral("GNOME_TERMINAL_SCREEN=/org/gnome/Terminal/screen/1") },
            "org.gnome.Terminal");
        row("Alacritty", { QStringLiteral("ALACRITTY_WINDOW_ID=94") }, "Alacritty");
        row("WezTerm", { QStringLiteral("WEZTERM_EXECUTABLE=/usr/bin/wezterm-gui") }, "org.wezfurlong.wezterm");
        row("Ghostty", { QStringLiteral("TERM_PROGRAM=ghostty") }, "com.mitchellh.ghostty");
        row("foot by its TERM", { QStringLiteral("TERM=foot") }, "foot");
    }

    void identify()
    {
        QFETCH(QStringList, variables);
        QFETCH(QString, app);
        QHash<QString, QString> environment;
        // Splits at the first "=" only: the second section runs to the end of the string, so a
        // value may contain "=" itself.
        for (const QString &variable : variables)
            environment.insert(variable.section(u'=', 0, 0), variable.section(u'=', 1));
        // identify() gets its variables through this lookup, so the terminal the test runs in has
        // no influence. A name missing from the hash yields a null QString.
        const QString found
            = SenderApp::identify([&](const char *name) { return environment.value(QString::fromLatin1(name)); });
        QCOMPARE(found, app);
    }
};

QTEST_GUILESS_MAIN(SenderAppTest)
#include "SenderAppTest.moc"
