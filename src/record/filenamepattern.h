#pragma once

#include <QRegularExpression>
#include <QString>

// The file name pattern of a disk search. A pattern whose only special
// characters are `*` and `?` (a dot stands for a dot) is a wildcard for the
// whole name, as in a file manager: "*.jpg", "moon?jpg". Anything else is a
// regular expression found anywhere in the name; one that is no valid
// expression but holds `*` or `?` ("*(1).jpg") is taken as a wildcard too.
// Case is ignored either way.
namespace fileNamePattern
{

bool isWildcard(const QString &text);

// The expression a file name must match; invalid when the text is no pattern
// at all ("(abc", "[").
QRegularExpression compile(const QString &text);

// Why the text is no pattern, or empty when it is one.
QString problem(const QString &text);

} // namespace fileNamePattern
