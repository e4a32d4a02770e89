#pragma once

#include <QString>

class QSettings;

// Where the photo search services and their picture servers are, and the
// credentials they want. Nothing is built in: the user enters them (or a test
// points them at a local server).
struct internetServices {
    // Base of the Flickr REST service, e.g. "https://api.flickr.com".
    QString flickrApiEndpoint;
    // Either a host suffix beginning with a dot (the farm number goes in front
    // of it, plain http) or a full base URL of the picture server.
    QString flickrPictureServer;
    // Base of the web pages of the photos, e.g. "https://www.flickr.com".
    QString flickrSiteAddress;
    QString flickrApiKey;
    // Base of the Yahoo image search, version 1.
    QString yahooApiEndpoint;
    QString yahooAppId;

    bool operator==(const internetServices &other) const;
    bool operator!=(const internetServices &other) const { return !(*this == other); }

    // Reads and writes the group "Internet Services". Writing also makes the
    // settings file readable by its owner alone, as it holds the key.
    static internetServices read(QSettings &settings);
    void write(QSettings &settings) const;

    // Empty when a search on that service can be sent; otherwise a sentence
    // for the user that names what is missing (never the key itself).
    QString flickrMissing() const;
    QString yahooMissing() const;
};
