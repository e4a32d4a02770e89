/*
 * Turns a file name pattern into one case-insensitive expression: compile asks isWildcard, then
 * tries a regular expression, then a wildcard again, and problem reports the error left over.
 */
#include "record/filenamepattern.h"

namespace fileNamePattern
{

namespace
{

bool hasWildcardCharacter(const QString &text)
{
    return text.contains(QLatin1Char('*')) || text.contains(QLatin1Char('?'));
}

QRegularExpression wildcard(const QString &text)
{
    return QRegularExpression::fromWildcard(text, Qt::CaseInsensitive);
}

} // namespace

bool isWildcard(const QString &text)
{
    if (!hasWildcardCharacter(text))
        return false;
    // The dot is missing here on purpose: "moon*.jpg" stays a wildcard, "moon+*" does not.
    static const QString otherSyntax = QStringLiteral("\\^$|+()[]{}");
    for (QChar c : text) {
        if (otherSyntax.contains(c))
            return false;
    }
    return true;
}

QRegularExpression compile(const QString &text)
{
    if (isWildcard(text))
        return wildcard(text);
    QRegularExpression expression(text, QRegularExpression::CaseInsensitiveOption);
    if (!expression.isValid() && hasWildcardCharacter(text)) {
        const QRegularExpression fallback = wildcard(text);
        if (fallback.isValid())
            return fallback;
    }
    // May be invalid; problem then reads its error text.
    return expression;
}

QString problem(const QString &text)
{
    const QRegularExpression expression = compile(text);
    return expression.isValid() ? QString() : expression.errorString();
}

} // namespace fileNamePattern
