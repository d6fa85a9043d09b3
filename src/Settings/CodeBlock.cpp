#include "Settings/CodeBlock.h"

#include <QClipboard>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScreen>

CodeBlock::CodeBlock(const QString &code, QWidget *parent)
    : QFrame(parent), m_text(new QLabel(code, this)), m_copy(new QPushButton(QStringLiteral("Copy"), this))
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
    m_text->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    m_text->setObjectName(QStringLiteral("code"));
    row->addWidget(m_text, 1, Qt::AlignTop);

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
