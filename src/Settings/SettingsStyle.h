#pragma once
// The settings window's small shared pieces: captions, section frames, the
// API port rule and Material icons drawn from the icon font.

#include <QIcon>
#include <QString>

class QColor;
class QFormLayout;
class QGroupBox;
class QLabel;
class QWidget;

namespace SettingsStyle {

// A caption in the secondary text colour; red for errors.
QLabel *caption(const QString &text, QWidget *parent = nullptr);
QLabel *errorCaption(QWidget *parent = nullptr);
// A grouped section with an optional header and a form inside.
QGroupBox *section(const QString &header, QFormLayout **form, QWidget *parent = nullptr);
// A Material icon by ligature name; empty when the icon font is missing.
QIcon icon(const QString &ligature, const QColor &color, int pixels = 16);
// A status text led by a Material icon. The icon is painted, never put in
// the text: the ligature's name ("check_circle") is no word to read out, so
// the label's text, and what a screen reader says, is the status alone.
QLabel *statusLabel(QWidget *parent = nullptr);
void setStatus(QLabel *label, const QString &text, const QString &ligature, const QColor &color);
// The port the API listens on by the stored preference.
int apiPort();

} // namespace SettingsStyle
