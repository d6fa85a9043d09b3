/*
 * Supplies the widgets and icons that give the settings pages a common look: captions, form
 * sections and status labels. Icons are drawn as text in an icon font, and without that font the
 * labels still work, only with no symbol. statusLabel creates a label that setStatus later fills
 * with text, colour and icon together.
 */
#include "Settings/SettingsStyle.h"

#include "Model/Api.h"

#include <QColor>
#include <QFontDatabase>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QPainter>
#include <QPixmap>

namespace {

const QString iconFamily = QStringLiteral("Material Icons");

// The lookup runs once and its answer is kept for the life of the process, so a font installed
// later is not noticed. addApplicationFont returns -1 on failure, hence the comparison with zero.
bool haveIconFont()
{
    static const bool have = [] {
        if (QFontDatabase::families().contains(iconFamily))
            return true;
        // Debian's package puts the font where fontconfig finds it; load it
        // directly when the font cache does not know it (yet).
        return QFontDatabase::addApplicationFont(
                   QStringLiteral("/usr/share/fonts/truetype/material-design-icons-iconfont/MaterialIcons-Regular.ttf"))
            >= 0;
    }();
    return have;
}

QFont captionFont(const QWidget *like)
{
    // A font sized in pixels reports a point size of -1, and then 8.5 is used. Otherwise the size
    // is scaled: 10 points also become 8.5.
    QFont font = like ? like->font() : QFont();
    font.setPointSizeF(font.pointSizeF() > 0 ? font.pointSizeF() * 0.85 : 8.5);
    return font;
}

// A label with an icon painted in its left margin; its text is the status.
class StatusLabel final : public QLabel {
public:
    static constexpr int symbolSize = 16;

    explicit StatusLabel(QWidget *parent)
        : QLabel(parent)
    {
        // Reserves 22 pixels on the left, 16 for the symbol and 6 as a gap, so the text never runs
        // under the icon.
        setContentsMargins(symbolSize + 6, 0, 0, 0);
    }

    void setSymbol(const QIcon &symbol)
    {
        m_symbol = symbol;
        update();
    }

protected:
    void paintEvent(QPaintEvent *event) override
    {
        QLabel::paintEvent(event);
        if (m_symbol.isNull())
            return;
        QPainter painter(this);
        // Centred vertically: in a label 24 pixels high the symbol starts at y = 4.
        m_symbol.paint(&painter, QRect(0, (height() - symbolSize) / 2, symbolSize, symbolSize));
    }

private:
    QIcon m_symbol;
};

} // namespace

QLabel *SettingsStyle::caption(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setWordWrap(true);
    label->setFont(captionFont(label));
    // Naming a palette role instead of a colour lets the caption follow theme changes.
    label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}

QLabel *SettingsStyle::errorCaption(QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setWordWrap(true);
    label->setFont(captionFont(label));
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, QColor(0xd7, 0x26, 0x26));
    label->setPalette(palette);
    // Starts hidden; the caller shows it once there is an error to display.
    label->hide();
    return label;
}

// form must not be null. The box owns the new layout, so the caller must not delete it.
QGroupBox *SettingsStyle::section(const QString &header, QFormLayout **form, QWidget *parent)
{
    auto *box = new QGroupBox(header, parent);
    *form = new QFormLayout(box);
    (*form)->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    return box;
}

QIcon SettingsStyle::icon(const QString &ligature, const QColor &color, int pixels)
{
    // A null icon makes StatusLabel paint only its text.
    if (!haveIconFont())
        return {};
    // Drawn at double resolution for sharp output on dense screens: 16 logical pixels use a 32 by
    // 32 pixmap. The ratio is set before the painter opens, so drawing uses logical coordinates.
    QPixmap pixmap(pixels * 2, pixels * 2);
    pixmap.fill(Qt::transparent);
    pixmap.setDevicePixelRatio(2);
    QPainter painter(&pixmap);
    QFont font(iconFamily);
    font.setPixelSize(pixels);
    painter.setFont(font);
    painter.setPen(color);
    // The font's ligatures turn a name such as check_circle into a single glyph.
    painter.drawText(QRect(0, 0, pixels, pixels), Qt::AlignCenter, ligature);
    return QIcon(pixmap);
}

QLabel *SettingsStyle::statusLabel(QWidget *parent)
{
    return new StatusLabel(parent);
}

void SettingsStyle::setStatus(QLabel *label, const QString &text, const QString &ligature, const QColor &color)
{
    label->setText(text);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
    // StatusLabel has no Q_OBJECT macro, so qobject_cast is not an option. A plain QLabel gets
    // just the text and colour.
    if (auto *status = dynamic_cast<StatusLabel *>(label))
        status->setSymbol(SettingsStyle::icon(ligature, color, StatusLabel::symbolSize));
}

int SettingsStyle::apiPort()
{
    return Api::effectivePort();
}
