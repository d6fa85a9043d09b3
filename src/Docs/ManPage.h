#pragma once
// Manual pages in roff (man macros), made from the client's help tables.

#include "CLI/Help.h"

#include <QString>

namespace ManPage {

// Text for a roff text line: backslashes, minus signs, a leading dot or
// apostrophe and the few non-ASCII characters of our texts made safe;
// `code` is set in bold. Blank lines and indented lines are the caller's.
QString inlineText(QStringView text);

// A table term ("brell open [tab]", "--ttl SECONDS") with literal words in
// bold and placeholders in italics; with literal set, all of it in bold.
QString term(QStringView text, bool literal);

// The whole page: .TH, NAME, SYNOPSIS, the prose and the tables.
QString render(const CLI::Help::Page &page, const QString &version);

} // namespace ManPage
