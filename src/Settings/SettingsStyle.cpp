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

bool haveIconFont()
{
    static const bool have = [] {
        if (QFontDatabase::families().contains(iconFamily))
            return true;
        // Debian's package puts the font where fontconfig finds it; load it
        // directly when the font cache does not know it (yet).
        return QFontDatabase::addApplicationFont(QStringLiteral(
                   "/usr/share/fonts/truetype/material-design-icons-iconfont/MaterialIcons-Regular.ttf"))
               >= 0;
    }();
    return have;
}

QFont captionFont(const QWidget *like)
{
    QFont font = like ? like->font() : QFont();
    font.setPointSizeF(font.pointSizeF() > 0 ? font.pointSizeF() * 0.85 : 8.5);
    return font;
}

} // namespace

QLabel *SettingsStyle::caption(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setWordWrap(true);
    label->setFont(captionFont(label));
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
    label->hide();
    return label;
}

QGroupBox *SettingsStyle::section(const QString &header, QFormLayout **form, QWidget *parent)
{
    auto *box = new QGroupBox(header, parent);
    *form = new QFormLayout(box);
    (*form)->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    return box;
}

QIcon SettingsStyle::icon(const QString &ligature, const QColor &color, int pixels)
{
    if (!haveIconFont())
        return {};
    QPixmap pixmap(pixels * 2, pixels * 2);
    pixmap.fill(Qt::transparent);
    pixmap.setDevicePixelRatio(2);
    QPainter painter(&pixmap);
    QFont font(iconFamily);
    font.setPixelSize(pixels);
    painter.setFont(font);
    painter.setPen(color);
    painter.drawText(QRect(0, 0, pixels, pixels), Qt::AlignCenter, ligature);
    return QIcon(pixmap);
}

QLabel *SettingsStyle::symbol(QWidget *parent)
{
    auto *label = new QLabel(parent);
    if (haveIconFont()) {
        QFont font(iconFamily);
        font.setPixelSize(16);
        label->setFont(font);
    }
    return label;
}

void SettingsStyle::setSymbol(QLabel *label, const QString &ligature, const QColor &color)
{
    if (!haveIconFont())
        return;
    label->setText(ligature);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
}

int SettingsStyle::apiPort()
{
    return Api::effectivePort();
}
