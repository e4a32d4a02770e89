#pragma once

#include "features/duplicatesignature.h"

#include <QString>
#include <QtGlobal>

#include <functional>
#include <vector>

// One image as the duplicate search sees it: its signature and what decides
// which copy of a picture is the best.
struct duplicateCandidate {
    duplicateSignature::windowHashes hashes {};
    duplicateSignature::colourSummary colour;
    quint64 pixels = 0; // of the file as stored
    qint64 fileSize = 0;
    qint64 modified = 0; // milliseconds since the epoch
    QString path;
};

// A member of a group and how far it is from the group's best file.
struct duplicateMember {
    int index = 0; // into the candidates
    int hashDistance = 0; // differing signature bits, 0 to 64
    duplicateSignature::colourDifference colour;
    bool mirrored = false; // it matches the best file mirrored
};

// Files that are all near-duplicates of the first, the best one; the others
// follow in best-first order.
struct duplicateGroup {
    std::vector<duplicateMember> members;

    const duplicateMember &best() const { return members.front(); }
};

// The limits one strictness step puts on a pair.
struct duplicateLimits {
    int hashDistance = 0;
    float luma = 0;
    float chroma = 0;
    float detail = 0;
};

// Groups near-duplicates: each group holds files that are near-duplicates of its
// best file (most pixels, then largest file, then oldest, then first path),
// never a chain of files each like the next. A widget-free computation on
// signatures; a pair index keeps it well below comparing every pair.
class duplicateFinder
{
public:
    static constexpr int MinStrictness = 1;
    static constexpr int MaxStrictness = 5;
    static constexpr int DefaultStrictness = 3;

    struct options {
        int strictness = DefaultStrictness;
        // Mirror images count as copies.
        bool mirror = false;
        // Threads that look for pairs; 0 takes QThread::idealThreadCount().
        int threads = 0;
        // Polled now and then; true ends the search with no groups.
        std::function<bool()> aborted;
    };

    static duplicateLimits limitsFor(int strictness);

    // Whether a comes before b as the better copy.
    static bool isBetter(const duplicateCandidate &a, const duplicateCandidate &b);

    // Groups of at least two files, ordered by the best file's path (as
    // QString::compare orders them). Candidates with equal paths are not expected.
    static std::vector<duplicateGroup> group(const std::vector<duplicateCandidate> &candidates, const options &opts);
};
