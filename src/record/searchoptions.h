#pragma once

#include "record/filenamepattern.h"
#include "record/thumbnail.h"

#include <QRegularExpression>
#include <QString>
#include <list>

// One search request as the search panel assembles it.
struct searchOptions {
    enum Source { HardDisk = 0, Yahoo = 1, Flickr = 2 };
    enum VisualFilter { ExampleImages = 0, Sketch = 1, Colour = 2 };

    int source = HardDisk;
    QString query; // file name pattern (disk) or keywords (internet)
    QString fileType; // empty for any, else one of fileTypeFilter::diskTypes()
    int sizeFilter = 0; // 0 any, 1 small, 2 medium, 3 large
    int orientationFilter = 0; // 0 any, 1 portrait, 2 landscape
    int colorFilter = 0; // 0 any, 1 colour only, 2 black-and-white only
    int visualFilter = ExampleImages;
    std::list<thumbnail> examples;

    // What a file name must match (see fileNamePattern); invalid when the query is no pattern.
    QRegularExpression namePattern() const { return fileNamePattern::compile(query); }
};
