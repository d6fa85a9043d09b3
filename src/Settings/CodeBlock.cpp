#include "Settings/CodeBlock.h"

#include <QClipboard>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QResizeEvent>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>

namespace {

// The code's viewport: as tall as the code, plus the sideways scroll bar only
// while the code is wider than the room it has. Narrow at minimum, so that
// the page's width is never set by a long line.
class CodeScroll final : public QScrollArea {
public:
    explicit CodeScroll(QWidget *parent)
        : QScrollArea(parent)
    {
        setFrameShape(QFrame::NoFrame);
        setWidgetResizable(true);
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        // The block paints the background; the viewport lets it through.
        viewport()->setAutoFillBackground(false);
    }

    QSize sizeHint() const override { return { codeWidth(), height(m_barShown) }; }
    QSize minimumSizeHint() const override { return { 40, height(m_barShown) }; }

    bool overflows() const { return m_barShown; }

    // After the code changed or the area was resized: whether the bar shows.
    void follow()
    {
        const bool shown = codeWidth() > width();
        if (shown != m_barShown) {
            m_barShown = shown;
            updateGeometry();
        }
    }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QScrollArea::resizeEvent(event);
        follow();
    }

private:
    int codeWidth() const { return widget() ? widget()->sizeHint().width() : 0; }
    int height(bool withBar) const
    {
        const int code = widget() ? widget()->sizeHint().height() : 0;
        return code + (withBar ? horizontalScrollBar()->sizeHint().height() : 0);
    }

    bool m_barShown = false;
};

} // namespace

CodeBlock::CodeBlock(const QString &code, QWidget *parent)
    : QFrame(parent)
    , m_text(new QLabel(code))
    , m_scroll(new CodeScroll(this))
    , m_copy(new QPushButton(QStringLiteral("Copy"), this))
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(8, 8, 8, 8);
    row->setAlignment(Qt::AlignTop);

    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    // 11.5 device-independent pixels, said in points for the screen's density.
    const QScreen *screen = QGuiApplication::primaryScreen();
    const qreal dpi = screen ? screen->logicalDotsPerInchY() : 96.0;
    mono.setPointSizeF(11.5 * 72.0 / dpi);
    m_text->setFont(mono);
    m_text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    m_text->setTextFormat(Qt::PlainText);
    m_text->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_text->setObjectName(QStringLiteral("code"));
    m_scroll->setWidget(m_text);
    // The block paints the background; the scroll area would fill the code's.
    m_text->setAutoFillBackground(false);
    row->addWidget(m_scroll, 1, Qt::AlignTop);

    m_copy->setObjectName(QStringLiteral("copy"));
    m_copy->setAccessibleDescription(QStringLiteral("Copy to the clipboard"));
    row->addWidget(m_copy, 0, Qt::AlignTop);
    connect(m_copy, &QPushButton::clicked, this, [this] {
        QClipboard *clipboard = QGuiApplication::clipboard();
        clipboard->clear();
        clipboard->setText(m_text->text());
        m_copied = true;
        m_copy->setText(QStringLiteral("Copied"));
    });
}

QString CodeBlock::code() const
{
    return m_text->text();
}

void CodeBlock::setCode(const QString &code)
{
    m_text->setText(code);
    static_cast<CodeScroll *>(m_scroll)->follow();
}

bool CodeBlock::scrolls() const
{
    return static_cast<const CodeScroll *>(m_scroll)->overflows();
}

void CodeBlock::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor fill = palette().color(QPalette::WindowText);
    fill.setAlphaF(0.06f);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), 6, 6);
    painter.fillPath(path, fill);
}
