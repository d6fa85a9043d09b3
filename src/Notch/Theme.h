#pragma once
// Theme: the brand colours, the fonts and the symbol table, as the QML views
// see them.

#include <QAccessible>
#include <QColor>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

class Theme : public QObject, public QAccessible::ActivationObserver {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QColor brell READ brell CONSTANT)
    Q_PROPERTY(QColor ok READ ok CONSTANT)
    Q_PROPERTY(QColor bad READ bad CONSTANT)
    Q_PROPERTY(QColor warn READ warn CONSTANT)
    // The system font's family and its fixed-pitch family.
    Q_PROPERTY(QString fontFamily READ fontFamily CONSTANT)
    Q_PROPERTY(QString monoFamily READ monoFamily CONSTANT)
    Q_PROPERTY(QString iconFamily READ iconFamily CONSTANT)
    // An assistive technology (a screen reader) listens: what shows only
    // under the pointer shows all the time, so that it is in the tree.
    Q_PROPERTY(bool assistive READ assistive NOTIFY assistiveChanged)
public:
    explicit Theme(QObject *parent = nullptr);
    ~Theme() override;

    QColor brell() const;
    QColor ok() const;
    QColor bad() const;
    QColor warn() const;
    QString fontFamily() const { return m_font; }
    QString monoFamily() const { return m_mono; }
    QString iconFamily() const;
    bool assistive() const;

    // The icon font's ligature for one of the views' symbol names.
    Q_INVOKABLE QString glyph(const QString &symbol) const;
    Q_INVOKABLE QColor sourceColor(const QString &source) const;
    Q_INVOKABLE QString sourceSymbol(const QString &source) const;
    // A font size in points that draws at the given pixel size, for the sizes
    // between whole pixels (pixelSize takes whole numbers only).
    Q_INVOKABLE qreal points(qreal pixels) const;

    void accessibilityActiveChanged(bool active) override;

Q_SIGNALS:
    void assistiveChanged();

private:
    QString m_font;
    QString m_mono;
};
