#pragma once

#include "record/thumbnail.h"

// The two visual descriptors of a record and their distances:
// `features` (24 colour layout values) place images on the map;
// `blockColorPairs` (the two most different colours of each block of a 9 x 9
// grid) rank search candidates.
namespace features
{

constexpr int BlockGridSide = 9;
constexpr int BlockCount = BlockGridSide * BlockGridSide;
// Values per block: two colours of three components each.
constexpr int ValuesPerBlock = 6;
// Side of the square picture the block descriptor is taken from.
constexpr int BlockPictureSide = 44;
// Pixels of the picture's margin that no block uses; also the block side.
constexpr int BlockSide = 4;
// Penalty per grid unit between an example block and a candidate block.
constexpr double BlockPenaltyPerUnit = 3000.0;
// Score of a candidate when there is nothing to compare it with.
constexpr double NoScore = 1e30;

} // namespace features

// Which channels of the picture the colour layout looks at. The loading worker
// honours transparency; the download threads always take the picture as opaque.
enum class featureAlpha { FromPicture, Ignore };

// Fills `features` from the thumbnail picture and sets FeaturesValid. Throws
// imageError for a null picture or one the extractor cannot use.
void computeFeatures(thumbnail &record, featureAlpha alpha = featureAlpha::FromPicture);
// The same for callers that go on without features: false, with
// FeaturesValid cleared, where computeFeatures throws.
bool measureFeatures(thumbnail &record, featureAlpha alpha = featureAlpha::FromPicture);

// 0 for the same record, the largest finite double when either record lacks
// features, otherwise the Euclidean distance of the feature vectors.
double featureDistance(const thumbnail &a, const thumbnail &b);

// Intensity, yellow-blue and red-green of a colour; the chroma magnitude is
// limited to 220.
void opponentColour(int red, int green, int blue, double out[3]);

// Creates the block descriptor from the picture unless the record has one.
void computeBlockColorPairs(thumbnail &record);

// The 81 x 81 penalty table, index example block x 81 + candidate block.
const double *blockPenalty();

// Smaller is more similar. The example's blocks count three times, the
// candidate's once. Both arrays hold 486 values.
double blockDistance(const double *candidate, const double *example);
// Throws imageError (bad parameter) when either record lacks the descriptor.
double blockDistance(const thumbnail &candidate, const thumbnail &example);
