// A second process for the cache tests: opens the thumbnail cache below
// $VORLANE_CACHE_DIR, says "open", starts writing the key given as its
// argument, says "writing" and finishes the write when a line arrives on its
// standard input. Says "written" and exits with 0 when the key was stored.

#include "collection/mastercache.h"

#include <QCoreApplication>
#include <QDataStream>

#include <cstdio>

namespace
{

void say(const char *text)
{
    std::printf("%s\n", text);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    if (argc != 2)
        return 2;
    const QString key = QString::fromLocal8Bit(argv[1]);

    masterCache cache;
    if (!cache.open(QStringLiteral("thumbscache"), QStringLiteral("vlt"), QStringLiteral("vlt")))
        return 1;
    say("open");
    const bool written = cache.writeWith(key, [&key](QDataStream &out) {
        say("writing");
        char line[16];
        if (!std::fgets(line, sizeof line, stdin))
            return;
        out << key;
    });
    if (!written || !cache.contains(key))
        return 1;
    say("written");
    return 0;
}
