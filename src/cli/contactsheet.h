#pragma once

#include <QImage>
#include <list>

class thumbnail;

// The colour map as one picture: every image drawn into its map cell, so that
// the picture shows how the arrangement grouped the collection.
QImage renderContactSheet(const std::list<thumbnail> &records, unsigned mapSide, int cellSize);
