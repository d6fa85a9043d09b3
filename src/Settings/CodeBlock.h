#pragma once
// A block of code to copy: the text in a monospaced font, selectable, and a
// small Copy button that reads Copied once used. A line longer than the
// block scrolls sideways inside it; the block never widens its page.

#include <QFrame>

class QLabel;
class QPushButton;
class QScrollArea;

class CodeBlock : public QFrame {
    Q_OBJECT
public:
    explicit CodeBlock(const QString &code, QWidget *parent = nullptr);

    QString code() const;
    void setCode(const QString &code);
    bool copied() const { return m_copied; }
    // Whether the code is wider than its part of the block (it scrolls then).
    bool scrolls() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QLabel *m_text;
    QScrollArea *m_scroll;
    QPushButton *m_copy;
    bool m_copied = false;
};
