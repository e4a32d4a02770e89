#pragma once

#include <QString>

// The folder that holds the caches "thumbscache", "sortcache" and
// "convertedrawfiles": $VORLANE_CACHE_DIR when set, else the application
// directory when it is writable (a build or portable tree), else the per-user
// cache location of an installed program. Without a trailing separator.
QString cacheRootPath();
