/*
 * Loads the addresses and credentials of the photo search services from a QSettings group, stores
 * them back, and words the message when a needed one is empty. read() and write() share the group
 * and the key names, so a key renamed in one of them must be renamed in the other or its value is
 * lost on the next load. read() accepts whatever it finds; the searches call flickrMissing() or
 * yahooMissing() before they send anything.
 */
#include "internet/internetservices.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QSettings>

namespace
{

const char *const group = "Internet Services";

QString tr(const char *text)
{
    return QCoreApplication::translate("internetServices", text);
}

} // namespace

bool internetServices::operator==(const internetServices &other) const
{
    return flickrApiEndpoint == other.flickrApiEndpoint && flickrPictureServer == other.flickrPictureServer
        && flickrSiteAddress == other.flickrSiteAddress && flickrApiKey == other.flickrApiKey
        && yahooApiEndpoint == other.yahooApiEndpoint && yahooAppId == other.yahooAppId;
}

// An absent key gives an empty string, which the two missing checks report later. Trimming makes
// an entry of mere blanks count as absent too.
internetServices internetServices::read(QSettings &settings)
{
    internetServices services;
    settings.beginGroup(QLatin1String(group));
    services.flickrApiEndpoint = settings.value(QStringLiteral("flickr api endpoint")).toString().trimmed();
    services.flickrPictureServer = settings.value(QStringLiteral("flickr picture server")).toString().trimmed();
    services.flickrSiteAddress = settings.value(QStringLiteral("flickr site address")).toString().trimmed();
    services.flickrApiKey = settings.value(QStringLiteral("flickr api key")).toString().trimmed();
    services.yahooApiEndpoint = settings.value(QStringLiteral("yahoo api endpoint")).toString().trimmed();
    services.yahooAppId = settings.value(QStringLiteral("yahoo app id")).toString().trimmed();
    settings.endGroup();
    return services;
}

void internetServices::write(QSettings &settings) const
{
    settings.beginGroup(QLatin1String(group));
    settings.setValue(QStringLiteral("flickr api endpoint"), flickrApiEndpoint);
    settings.setValue(QStringLiteral("flickr picture server"), flickrPictureServer);
    settings.setValue(QStringLiteral("flickr site address"), flickrSiteAddress);
    settings.setValue(QStringLiteral("flickr api key"), flickrApiKey);
    settings.setValue(QStringLiteral("yahoo api endpoint"), yahooApiEndpoint);
    settings.setValue(QStringLiteral("yahoo app id"), yahooAppId);
    settings.endGroup();
    // Flushes the values first, so that a file created by this very write exists when its
    // permissions are set.
    settings.sync();
    // Where settings are not kept in a file, as in the Windows registry, fileName() names no file
    // and this step is skipped.
    if (QFileInfo(settings.fileName()).isFile())
        QFile::setPermissions(settings.fileName(), QFile::ReadOwner | QFile::WriteOwner);
}

// Reports the first gap only, so several empty fields come up one at a time. The site address is
// not checked, because neither the search nor the small pictures use it.
QString internetServices::flickrMissing() const
{
    if (flickrApiEndpoint.isEmpty())
        return tr("No address is set for the Flickr service. Enter it under Options, Internet Search Options.");
    if (flickrApiKey.isEmpty())
        return tr("No Flickr API key is set. Enter your key under Options, Internet Search Options.");
    if (flickrPictureServer.isEmpty())
        return tr("No Flickr picture server is set. Enter it under Options, Internet Search Options.");
    return QString();
}

QString internetServices::yahooMissing() const
{
    if (yahooApiEndpoint.isEmpty())
        return tr("No address is set for the Yahoo service. Enter it under Options, Internet Search Options.");
    if (yahooAppId.isEmpty())
        return tr("No Yahoo application id is set. Enter it under Options, Internet Search Options.");
    return QString();
}
