#pragma once
// The client's documentation as data: the usage text and the manual pages
// brell(1) and tarnwick(1) are both made from these tables.

#include <QString>
#include <QStringView>

#include <span>

namespace CLI::Help {

// One line of a usage section: a term (a command line, an option, a
// variable) and its summary. The manual adds the detail, when there is one,
// below the summary.
struct Entry {
    const char16_t *term;
    const char16_t *summary;
    const char16_t *detail = u"";
    bool inUsage = true; // false: the manual page only
};

// A section of the usage text: its heading, the column its summaries start
// at (counted from the term's start, after the indent) and its entries.
struct Section {
    const char16_t *heading;
    qsizetype column;
    std::span<const Entry> entries;
    const char16_t *manualHeading = nullptr; // the manual's heading when it differs
    bool literalTerms = false; // the terms are names (variables): no placeholders
};

// A manual page's own prose: paragraphs separated by blank lines.
struct Prose {
    const char16_t *heading;
    const char16_t *text;
};

struct Page {
    const char16_t *name; // "brell"
    const char16_t *tagline; // the NAME line's description
    std::span<const char16_t *const> synopsis; // one form of the command line each
    std::span<const Prose> before; // sections before the tables (DESCRIPTION, …)
    std::span<const Section> sections; // the tables, as in the usage text
    std::span<const Prose> after; // sections after the tables (EXIT STATUS, FILES, …)
    std::span<const char16_t *const> examples;
    std::span<const char16_t *const> seeAlso; // "tarnwick(1)"
};

// brell(1): the client. Its tagline, sections and examples are the usage text.
const Page &client();
// tarnwick(1): the application.
const Page &application();

// The brell usage text, without a trailing newline.
QString clientUsage();
// One command's usage ("usage: brell notify <title> [options]", its summary,
// and notify's options), ending in a newline; empty for an unknown word.
QString commandUsage(QStringView word);
// The application's own short usage (tarnwick --help), ending in a newline.
QString applicationUsage();

} // namespace CLI::Help
