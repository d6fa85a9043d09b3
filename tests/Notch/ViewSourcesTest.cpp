// The views' QML sources, read as they are in the tree: no element can draw
// outside text as markup or fetch what it names. Text's default format
// guesses rich text (which draws an event's <font> and fetches its <img>), so
// every text is a PlainText, the one element that fixes the format; the
// controls module (Label, ToolTip, TextArea are Text underneath) and every
// element that loads a URL stay out.

#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QtTest/QTest>

using namespace Qt::Literals::StringLiterals;

namespace {

struct Source {
    QString name;
    QString code; // without comments and string literals
};

// Comments and the contents of string literals blanked out, so that a word in
// a comment or a tooltip's text is not taken for code.
QString codeOf(const QString &text)
{
    QString code;
    code.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == u'/' && text.mid(i, 2) == u"//"_s) {
            while (i < text.size() && text[i] != u'\n')
                ++i;
            code += u'\n';
        } else if (c == u'/' && text.mid(i, 2) == u"/*"_s) {
            const qsizetype end = text.indexOf(u"*/"_s, i + 2);
            i = end < 0 ? text.size() : end + 1;
            code += u' ';
        } else if (c == u'"' || c == u'\'' || c == u'`') {
            code += c;
            for (++i; i < text.size() && text[i] != c; ++i) {
                if (text[i] == u'\\')
                    ++i;
            }
            code += c;
        } else {
            code += c;
        }
    }
    return code;
}

QList<Source> viewSources()
{
    QList<Source> sources;
    QDirIterator it(
        qEnvironmentVariable("TARNWICK_SOURCE") + u"/src"_s, { u"*.qml"_s }, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile file(it.next());
        if (file.open(QIODevice::ReadOnly))
            sources.append({ file.fileName().section(u"/src/"_s, -1), codeOf(QString::fromUtf8(file.readAll())) });
    }
    return sources;
}

const QString plainText = u"Notch/qml/Components/PlainText.qml"_s;

} // namespace

class ViewSourcesTest : public QObject {
    Q_OBJECT
    QList<Source> m_sources;

private Q_SLOTS:
    void initTestCase()
    {
        m_sources = viewSources();
        QVERIFY(m_sources.size() > 20);
        QVERIFY(std::any_of(m_sources.begin(), m_sources.end(), [](const Source &s) { return s.name == plainText; }));
    }

    void onlyPlainTextDrawsText_data()
    {
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<QString>("allowedIn");
        QTest::newRow("Text, TextEdit, TextInput guess rich text")
            << uR"((^|[^\w.])(QtQuick\.)?(Text|TextEdit|TextInput)\s*\{)"_s << plainText;
        QTest::newRow("the format is set in one place") << uR"(\btextFormat\b)"_s << plainText;
        QTest::newRow("controls: Label, ToolTip, TextArea, TextField")
            << uR"(^\s*import\s+QtQuick\.(Controls|Templates|Dialogs))"_s << QString();
        QTest::newRow("only QtQuick and the module itself are imported")
            << uR"(^\s*import\s+(?!(QtQuick|Tarnwick\.Notch)\s*$))"_s << QString();
        QTest::newRow("no element loads a URL")
            << uR"((^|[^\w.])(Image|AnimatedImage|BorderImage|AnimatedSprite|Sprite|Video|MediaPlayer|SoundEffect|WebView|WebEngineView)\s*\{)"_s
            << QString();
        QTest::newRow("no source URL, no request, no outside opener")
            << uR"(\bsource\s*:|XMLHttpRequest|openUrlExternally|createQmlObject|createComponent|\bfetch\s*\()"_s
            << QString();
    }
    void onlyPlainTextDrawsText()
    {
        QFETCH(QString, pattern);
        QFETCH(QString, allowedIn);
        const QRegularExpression re(pattern, QRegularExpression::MultilineOption);
        QVERIFY(re.isValid());
        QStringList found;
        for (const Source &source : std::as_const(m_sources)) {
            if (source.name == allowedIn)
                continue;
            for (auto it = re.globalMatch(source.code); it.hasNext();) {
                const QRegularExpressionMatch match = it.next();
                const qsizetype line = source.code.left(match.capturedStart()).count(u'\n') + 1;
                found << source.name + u':' + QString::number(line) + u": "_s + match.captured().trimmed();
            }
        }
        QVERIFY2(found.isEmpty(), qPrintable(found.join(u"\n"_s)));
    }

    void plainTextIsPlain()
    {
        const auto it
            = std::find_if(m_sources.cbegin(), m_sources.cend(), [](const Source &s) { return s.name == plainText; });
        QVERIFY(it != m_sources.cend());
        const QRegularExpression root(
            uR"(^\s*Text\s*\{\s*textFormat:\s*Text\.PlainText\s*\}\s*$)"_s, QRegularExpression::MultilineOption);
        QVERIFY2(root.match(it->code.section(u"import QtQuick"_s, 1)).hasMatch(), qPrintable(it->code));
    }
};

QTEST_GUILESS_MAIN(ViewSourcesTest)
#include "ViewSourcesTest.moc"
