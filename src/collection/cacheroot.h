#pragma once

#include <QString>

// The file beside the program that makes its folder a portable one: the
// caches are then kept beside the program.
inline constexpr const char *PortableMarkerName = "vorlane.portable";

// The folder that holds the caches "thumbscache", "sortcache" and
// "convertedrawfiles": $VORLANE_CACHE_DIR when set; else the program's folder
// when the program runs from its build tree or from a portable folder (and
// that folder is writable); else the per-user cache location, which an
// installed program always uses, whoever runs it. Without a trailing
// separator.
QString cacheRootPath();

// The same choice for a program in programDir, with $VORLANE_CACHE_DIR as
// `overridden`.
QString cacheRootPathFor(const QString &programDir, const QString &overridden);

// The per-user cache folder, the same for the program and vorlane-cli.
QString userCachePath();
