#pragma once

// Runs vorlane-cli as a user would, with the test's own caches and settings.

#include "testsupport.h"

#include <QByteArray>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>

namespace testsupport
{

// How one run ended: the exit status (-1 when it crashed or did not end), its output and its messages.
struct cliResult {
    int status = -1;
    QByteArray out;
    QByteArray err;
};

// Caches in cacheDir; the program's settings, which the tool reads, in configDir.
inline cliResult runCli(const QStringList &arguments, const QString &cacheDir, const QString &configDir)
{
    QProcess cli;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("VORLANE_CACHE_DIR"), cacheDir);
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), configDir);
    cli.setProcessEnvironment(env);
    cli.start(binDir() + QStringLiteral("/vorlane-cli"), arguments);
    if (!cli.waitForFinished(240000))
        return { -1, {}, "did not finish" };
    return { cli.exitStatus() == QProcess::NormalExit ? cli.exitCode() : -1, cli.readAllStandardOutput(),
        cli.readAllStandardError() };
}

} // namespace testsupport
