#pragma once
// A block of code to copy: the text in a monospaced font, selectable, and a
// small Copy button that reads Copied once used.

#include <QFrame>

class QLabel;
class QPushButton;

class CodeBlock : public QFrame {
    Q_OBJECT
public:
    explicit CodeBlock(const QString &code, QWidget *parent = nullptr);

    QString code() const;
    void setCode(const QString &code);
    bool copied() const { return m_copied; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QLabel *m_text;
    QPushButton *m_copy;
    bool m_copied = false;
};
