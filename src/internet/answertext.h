#pragma once

#include <QByteArray>

// Search answers that say (or imply) UTF-8 but hold single bytes of another
// code page: real services send titles typed in windows-1252 now and then.
// One such byte would stop the XML reader and lose the whole page.
namespace answerText
{

// The answer itself when it is valid UTF-8 or declares another encoding;
// otherwise a copy in which every byte that is no part of a valid UTF-8
// sequence is read as windows-1252, and `repaired` is set.
QByteArray readable(const QByteArray &answer, bool *repaired);

} // namespace answerText
