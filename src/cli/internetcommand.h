#pragma once

#include <QStringList>

// "vorlane-cli internet": a keyword search on Flickr or Yahoo run as the
// program runs it, without a window. Takes the whole command line; returns
// the exit status.
int runInternetCommand(const QStringList &arguments);
