/*
 * Trains som maps on generated, hand-chosen and photo-derived vectors and checks where the records
 * land and what the cells hold afterwards. The expected results come from a slow rendering written
 * out here and from two other map classes, referenceSom and previousSom, which traceTraining runs
 * under the same settings. A test fills a table of records, sets the area factor, calls initMap
 * and then train; training writes the positions back into that same table, so the table has to
 * outlive the map's use of it. Progress hooks get a plain pointer to a small struct, through which
 * they copy, change or pause the state between passes. The vectors come from fixed seeds, fixed
 * tables or the sample photos, so a failing row can be repeated.
 */
#include "arrangement/som.h"
#include "arrangement/somcellindex.h"
#include "arrangement/somrandom.h"
#include "record/thumbnail.h"
#include "features/features.h"
#include "previoussom.h"
#include "referencesom.h"
#include "testsupport.h"

#include <QMutex>
#include <QPoint>
#include <QSemaphore>
#include <QSet>
#include <QThread>
#include <QVector>
#include <QtTest>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace
{

using vector24 = std::array<double, somVectorSize>;

// Fixed but irregular vectors, roughly on the scale of colour layout values.
std::vector<vector24> randomVectors(int count, quint64 seed)
{
    quint64 state = seed;
    // A 64-bit linear congruential step that wraps on overflow. Dropping the low 11 bits leaves
    // 53, which a double holds exactly, so the quotient lies in [0, 1) and cannot round up to 1.
    auto uniform = [&state]() {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        return double(state >> 11) / double(1ULL << 53);
    };
    std::vector<vector24> vectors(count);
    // The draws run in component order from one shared state, so adding or moving a draw changes
    // every later value and with it all rows built on the same seed.
    for (vector24 &v : vectors) {
        v[0] = uniform() * 255.0;
        v[1] = 88.0 + uniform() * 80.0;
        v[2] = 88.0 + uniform() * 80.0;
        for (unsigned k = 3; k < somVectorSize; ++k)
            v[k] = (uniform() - 0.5) * 60.0;
    }
    return vectors;
}

// Twelve images chosen by hand: dark, bright, reddish, bluish, greyish ones.
std::vector<vector24> handChosenVectors()
{
    static const double leading[12][6] = {
        { 20.0, 128.0, 128.0, 1.0, 0.0, 0.0 },
        { 235.0, 128.0, 128.0, -2.0, 0.5, 0.0 },
        { 120.0, 90.0, 190.0, 14.0, -3.0, 6.0 },
        { 110.0, 190.0, 80.0, -9.0, 4.0, -5.0 },
        { 128.0, 126.0, 131.0, 0.0, 0.0, 0.0 },
        { 60.0, 140.0, 100.0, 25.0, 2.0, -1.0 },
        { 200.0, 110.0, 150.0, -20.0, 1.0, 3.0 },
        { 25.0, 130.0, 125.0, 3.0, -1.0, 0.5 },
        { 180.0, 170.0, 90.0, 7.0, 7.0, -7.0 },
        { 90.0, 100.0, 170.0, -4.0, -6.0, 9.0 },
        { 150.0, 128.0, 128.0, 30.0, 0.0, 0.0 },
        { 240.0, 122.0, 135.0, -1.0, 0.0, 2.0 },
    };
    std::vector<vector24> vectors(12);
    for (int i = 0; i < 12; ++i) {
        // The first six components come from the table, the rest from a small formula with whole
        // results between -6 and 6. For i = 0 and k = 6 it is 30 % 13 = 4, which gives -2.
        for (unsigned k = 0; k < somVectorSize; ++k)
            vectors[i][k] = k < 6 ? leading[i][k] : double((i * 7 + int(k) * 5) % 13) - 6.0;
    }
    return vectors;
}

// Copies vector i into record i and leaves x and y alone. The loop runs over the table, so there
// must be at least as many vectors as records.
void fillRecords(array<somRecord> &records, const std::vector<vector24> &vectors)
{
    for (size_t i = 0; i < records.count(); ++i) {
        for (unsigned k = 0; k < somVectorSize; ++k)
            records[i].vector[k] = vectors[i][k];
    }
}

// Takes a copy in record order, so a list made inside a hook keeps its values when later passes
// move the records.
QVector<QPoint> positionsOf(const array<somRecord> &records)
{
    QVector<QPoint> positions;
    for (const somRecord &r : records)
        positions.append(QPoint(r.x, r.y));
    return positions;
}

// Flattens the map cell by cell: component k of cell c stands at index c * somVectorSize + k,
// which wrappedWindowOnTinyMap relies on when it takes the list apart again.
QVector<double> cellsOf(const som<double> &map)
{
    QVector<double> values;
    for (unsigned cell = 0; cell < map.cellCount(); ++cell) {
        for (unsigned k = 0; k < somVectorSize; ++k)
            values.append(map.cellVector(cell)[k]);
    }
    return values;
}

// The tolerance is relative for large values and absolute below 1: around 200 it allows 2e-10,
// around 0 it allows 1e-12. A NaN on either side makes the comparison false.
bool close(double a, double b)
{
    return std::abs(a - b) <= 1e-12 * std::max({ 1.0, std::abs(a), std::abs(b) });
}

// The % operator keeps the sign of its left side, so -1 % 5 is -1 and has to be lifted to 4.
// Values more than one map size below zero work too: -7 with size 5 gives -2 and then 3.
int positiveModulo(int value, int size)
{
    const int m = value % size;
    return m < 0 ? m + size : m;
}

// One smoothing step evaluated the slow way: every cell sums its whole
// (2r + 1) x (2r + 1) window, wrapping on the torus. placed[c] is the vector of
// the record on cell c, or null for a free cell.
std::vector<vector24> directSmoothing(const std::vector<vector24> &model, const std::vector<const double *> &placed,
    int width, int height, int radius, unsigned dims)
{
    // Starting from a copy carries the components from dims on through unchanged. The loops read
    // only model, so a cell does not see neighbours that this same step has already smoothed.
    std::vector<vector24> result = model;
    for (int cy = 0; cy < height; ++cy) {
        for (int cx = 0; cx < width; ++cx) {
            double sum[somVectorSize] = {};
            int weights = 0;
            for (int dy = -radius; dy <= radius; ++dy) {
                for (int dx = -radius; dx <= radius; ++dx) {
                    // When the window is wider than the map, the wrapped indexes repeat and a cell
                    // is summed more than once. That is wanted here, since its weight is counted
                    // again as well.
                    const int c = positiveModulo(cy + dy, height) * width + positiveModulo(cx + dx, width);
                    // A cell with a record counts four times and contributes the record's own
                    // vector instead of the model's. With radius 1 and one record in the window
                    // the weights add up to 4 + 8 = 12, so the record makes up a third of the
                    // mean.
                    const int weight = placed[c] ? 4 : 1;
                    const double *source = placed[c] ? placed[c] : model[c].data();
                    weights += weight;
                    for (unsigned k = 0; k < dims; ++k)
                        sum[k] += weight * source[k];
                }
            }
            for (unsigned k = 0; k < dims; ++k)
                result[cy * width + cx][k] = sum[k] / weights;
        }
    }
    return result;
}

// What one reference run ends with: the cell of every record, in record order, and the model
// vectors after the last smoothing step.
struct referenceResult {
    QVector<QPoint> positions;
    std::vector<vector24> model;
};

// A straightforward, slow rendering of the training: exhaustive best-match
// search and direct window sums.
referenceResult referenceArrangement(const std::vector<vector24> &vectors, double factor, int trainings)
{
    // The number of leading components that take part in both the search and the smoothing of each
    // pass. The schedule test expects the same sequence from passDims.
    static const unsigned dimsPerPass[25]
        = { 3, 3, 3, 6, 6, 6, 9, 9, 12, 12, 15, 15, 18, 18, 21, 21, 24, 24, 24, 24, 24, 24, 24, 24, 24 };
    const int n = int(vectors.size());
    // The smallest square that offers n * factor cells: 12 records at 1.3 need 15.6, the root is
    // 3.95, so the side is 4. With a factor of at least 1 there is a cell for every record.
    const int side = int(std::ceil(std::sqrt(n * factor)));
    const int cells = side * side;

    std::vector<vector24> model(cells);
    // The start map has to repeat the tested map's number for number, so the seed, the two draws
    // per cell and their order all matter: component 1 is drawn before component 0. Both land
    // between -0.5 and 0.5.
    quint32 state = 17;
    auto rand15 = [&state]() {
        state = state * 214013u + 2531011u;
        return int((state >> 16) & 0x7FFF);
    };
    for (vector24 &v : model) {
        v.fill(0.0);
        v[2] = 128.0;
        v[1] = 0.5 - rand15() / 32767.0;
        v[0] = 0.5 - rand15() / 32767.0;
    }

    // Positions and model live outside the training loop, so a second training goes on from the
    // first one's map, as a second train() call does without a new initMap.
    QVector<QPoint> positions(n);
    for (int training = 0; training < trainings; ++training) {
        for (int pass = 0; pass < 25; ++pass) {
            const unsigned dims = dimsPerPass[pass];
            // Half the side shrinks linearly with the pass, is cut to a whole number and reduced
            // by 3, but not below 1. For side 17, pass 0 gives trunc(8.5) - 3 = 5. In pass 24 the
            // factor is negative and the lower limit takes over.
            const int radius = std::max(1, int(std::trunc((1.0 - pass / 23.0) * (side / 2.0))) - 3);
            // Emptied for every pass, so each record competes for a cell again. The pointers lead
            // into vectors and not into model, and therefore stay valid when model is replaced at
            // the end of the pass.
            std::vector<const double *> placed(cells, nullptr);
            for (int i = 0; i < n; ++i) {
                const double *v = vectors[i].data();
                auto distance = [&](int c) {
                    double s = 0.0;
                    for (unsigned k = 0; k < dims; ++k)
                        s += (v[k] - model[c][k]) * (v[k] - model[c][k]);
                    return s;
                };
                // The first scan only finds the smallest distance among the free cells; the cell
                // itself is picked afterwards, which keeps the rule for ties separate from the
                // search.
                double minimum = std::numeric_limits<double>::infinity();
                for (int c = 0; c < cells; ++c) {
                    if (!placed[c])
                        minimum = std::min(minimum, distance(c));
                }
                // In pass 0 every record starts from cell 0, in a second training too. Later
                // passes start from the cell the record got in the pass before.
                const int start = pass == 0 ? 0 : positions[i].y() * side + positions[i].x();
                int winner = -1;
                // Comparing for equality works because distance repeats the very same computation
                // and so gives the same bits. A free start cell wins a tie; otherwise the scan
                // below takes the lowest index.
                if (!placed[start] && distance(start) == minimum) {
                    winner = start;
                } else {
                    for (int c = 0; c < cells && winner < 0; ++c) {
                        if (!placed[c] && distance(c) == minimum)
                            winner = c;
                    }
                }
                // The cell is closed to the records that follow, so the result depends on the
                // record order: earlier records choose first.
                placed[winner] = v;
                positions[i] = QPoint(winner % side, winner / side);
            }
            // Smoothing comes after all records are placed, so every search of a pass measures
            // against the same model.
            model = directSmoothing(model, placed, side, side, radius, dims);
        }
    }
    return { positions, model };
}

// The state after one hooked pass. Equality is exact on every double, which lets hookPeriods look
// up which pass a snapshot came from.
struct snapshot {
    QVector<QPoint> positions;
    QVector<double> cells;
    bool operator==(const snapshot &other) const { return positions == other.positions && cells == other.cells; }
};

// Hook data that records the map and the records after every hooked pass.
struct recorder {
    // Both pointers are borrowed and have to be set before training starts, as the hook follows
    // them at its first call.
    const som<double> *map = nullptr;
    const array<somRecord> *records = nullptr;
    QVector<snapshot> snapshots;
    // Sets *abortFlag under mutex at this call (1-based), when given.
    int abortAtCall = 0;
    // Needed only with a nonzero abortAtCall. The count compared with it is at least 1, so the
    // default 0 does not match and neither pointer is followed.
    QMutex *mutex = nullptr;
    bool *abortFlag = nullptr;

    static void hook(void *userData)
    {
        auto *self = static_cast<recorder *>(userData);
        // The snapshot is stored first, so its number equals the 1-based number of this call, and
        // the state that triggers the abort is itself on record.
        self->snapshots.append({ positionsOf(*self->records), cellsOf(*self->map) });
        if (self->snapshots.size() == self->abortAtCall) {
            // The hook takes the mutex by itself, so training must not hold it while calling the
            // hook; with a plain QMutex that would lock up.
            QMutexLocker locker(self->mutex);
            *self->abortFlag = true;
        }
    }
};

} // namespace

namespace
{

// The kinds of collections the fast search is compared on.
enum class collectionKind {
    // The order counts: kindName uses the value as an index, and the row generators make kinds
    // from row % 6. A new kind needs a name and a larger divisor there.
    Uniform, // spread evenly over a box
    FewComponents, // only the leading 3, 6 or 12 components vary, the rest 0
    Duplicates, // every vector several times, bit for bit
    LastComponentOnly, // groups that differ only in the last component
    Photos, // measured on the sample photos, then jittered copies
    BadValues, // some NaN, infinite and huge components among uniform ones
};

const char *kindName(collectionKind kind)
{
    // One text per enumerator, in the order of the enum.
    static const char *const names[]
        = { "uniform", "few components", "duplicates", "last component only", "photos", "bad values" };
    return names[int(kind)];
}

// A small generator of its own, so that rows are the same everywhere.
class testRandom
{
public:
    // The multiplier is odd, so different seeds lead to different states, and seed 0 does not
    // start from state 0.
    explicit testRandom(quint64 seed)
        : m_state(seed * 2862933555777941757ULL + 3037000493ULL)
    {
    }
    double uniform()
    {
        m_state = m_state * 6364136223846793005ULL + 1442695040888963407ULL;
        return double(m_state >> 11) / double(1ULL << 53);
    }
    // Needs n of at least 1 and gives 0 to n - 1; the minimum holds the upper end whatever the
    // rounding of the product. below(3) turns 0.7 into int(2.1) = 2.
    int below(int n) { return std::min(n - 1, int(uniform() * n)); }
    double normal()
    {
        // The Box-Muller transform: two uniform numbers make one normal value with mean 0 and
        // deviation 1. The lower bound keeps log away from 0, where it would be minus infinity; at
        // the bound the root is still only about 37.
        const double u = std::max(uniform(), 1e-300);
        return std::sqrt(-2.0 * std::log(u)) * std::cos(6.283185307179586 * uniform());
    }

private:
    quint64 m_state;
};

// Colour layout values of the sample photos, whole, mirrored and cropped.
const std::vector<vector24> &photoFeatures()
{
    // Filled at the first call and kept for the rest of the run, so the photos are decoded and
    // measured once however many rows use them.
    static const std::vector<vector24> vectors = [] {
        std::vector<vector24> out;
        const QDir dir(testsupport::photosDir());
        // Sorted by name, because collectionOf picks photos by index; an unsorted folder listing
        // could give other collections for the same seed.
        for (const QString &name : dir.entryList({ QStringLiteral("*.jpg") }, QDir::Files, QDir::Name)) {
            const QImage photo(dir.filePath(name));
            if (photo.isNull())
                continue;
            const int w = photo.width();
            const int h = photo.height();
            // Five views of each photo: whole, mirrored left to right, the upper left two thirds,
            // the lower right two thirds, and the left half of the middle band. A 600 x 400 photo
            // gives crops of 400 x 266, 400 x 267 and 300 x 200. They give vectors that are
            // related but seldom equal.
            const QImage variants[] = { photo, photo.mirrored(true, false), photo.copy(0, 0, w * 2 / 3, h * 2 / 3),
                photo.copy(w / 3, h / 3, w - w / 3, h - h / 3), photo.copy(0, h / 4, w / 2, h / 2) };
            for (const QImage &variant : variants) {
                thumbnail record;
                record.image = scaleToThumbnail(variant, 128);
                computeFeatures(record);
                vector24 v;
                std::copy(std::begin(record.features), std::end(record.features), v.begin());
                out.push_back(v);
            }
        }
        return out;
    }();
    return vectors;
}

std::vector<vector24> collectionOf(collectionKind kind, int count, quint64 seed)
{
    // Separate from the generator inside randomVectors, so the picks below do not depend on how
    // many numbers the base vectors used up.
    testRandom random(seed);
    std::vector<vector24> vectors = randomVectors(count, seed);
    switch (kind) {
    case collectionKind::Uniform:
        break;
    case collectionKind::FewComponents: {
        // Shifts 3 by 0, 1 or 2 places. These are component counts at which the pass schedule
        // widens or goes on, so the zeroed rest adds nothing to tell the vectors apart in later
        // passes.
        const unsigned varying = 3u << random.below(3); // 3, 6 or 12
        for (vector24 &v : vectors)
            std::fill(v.begin() + varying, v.end(), 0.0);
        break;
    }
    case collectionKind::Duplicates: {
        // A fifth of the count is the upper limit for different vectors: 100 records hold at most
        // 20. The loop also overwrites the vectors it picks from, so some originals can vanish,
        // but every result is still an exact copy of one of them.
        const int distinct = std::max(1, count / 5);
        for (vector24 &v : vectors)
            v = vectors[random.below(distinct)];
        break;
    }
    case collectionKind::LastComponentOnly: {
        const int groups = std::max(1, count / 8);
        for (vector24 &v : vectors) {
            // The picked vector may itself have been shifted earlier in this loop, so shifts can
            // add up beyond 2. The other components stay bit for bit those of the group, and the
            // groups number at most an eighth of the count: 12 for 100 records.
            v = vectors[random.below(groups)];
            v[somVectorSize - 1] += random.below(5) - 2.0;
        }
        break;
    }
    case collectionKind::Photos: {
        const std::vector<vector24> &base = photoFeatures();
        for (int i = 0; i < count; ++i) {
            vectors[i] = base[random.below(int(base.size()))];
            // As many records as there are photo vectors stay exact copies, possibly repeated. The
            // later ones get noise that grows with the value: a deviation of 4.1 at 200 and of 0.1
            // at 0.
            if (i >= int(base.size())) {
                for (double &x : vectors[i])
                    x += (0.02 * std::abs(x) + 0.1) * random.normal();
            }
        }
        break;
    }
    case collectionKind::BadValues: {
        // Each of these spoils a distance: the huge ones are finite, but their squares, 1e400 and
        // 1e320, lie beyond the range of double and become infinite.
        const double bad[] = { std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
            -std::numeric_limits<double>::infinity(), 1e200, -1e160 };
        // Places one bad component per ten records, and at least one. Two draws may hit the same
        // spot, so there can be fewer in the end.
        for (int i = 0; i < std::max(1, count / 10); ++i)
            vectors[random.below(count)][random.below(somVectorSize)] = bad[random.below(5)];
        break;
    }
    }
    return vectors;
}

// Cells as bits, so that NaN equals NaN; for large maps only a hash of them.
// Every NaN counts as the same: its sign and payload follow which operand the
// compiler happens to put first in an add, and no position depends on them.
template<typename Map> QVector<quint64> cellBitsOf(const Map &map, bool hashed)
{
    // One word for each component of each cell, in the same layout as cellsOf.
    QVector<quint64> bits(int(map.cellCount() * somVectorSize));
    for (unsigned cell = 0; cell < map.cellCount(); ++cell) {
        for (unsigned k = 0; k < somVectorSize; ++k) {
            const double value = map.cellVector(cell)[k];
            const double canonical = std::isnan(value) ? std::numeric_limits<double>::quiet_NaN() : value;
            // Copying the bytes compares values more strictly than == does: 0.0 and -0.0 count as
            // different, and a last-bit difference shows.
            std::memcpy(bits.data() + cell * somVectorSize + k, &canonical, sizeof(double));
        }
    }
    if (!hashed)
        return bits;
    // Folds the words one after another, so their order matters as well as their values. For
    // 15,000 records at 1.3 the map has 140 x 140 cells, almost 3.8 MB of doubles per state and
    // nearly 100 MB over 26 states; the hash keeps 8 bytes of each.
    quint64 hash = 14695981039346656037ULL;
    for (quint64 word : std::as_const(bits))
        hash = (hash ^ word) * 1099511628211ULL;
    // The braces make a list with the hash as its one element; parentheses would ask for a vector
    // of that length.
    return { hash };
}

// Sets the thread count on the maps that have one.
template<typename Map> void setThreads(Map &map, [[maybe_unused]] unsigned threads)
{
    // The test is made at compile time, so map types without setThreadCount still compile. The map
    // passed in is a stoppingMap, which counts as som<double> when it derives from it.
    if constexpr (std::is_base_of_v<som<double>, Map>)
        map.setThreadCount(threads);
}

// What one training shows: the records and the map at every hook call and at
// the end.
struct trainingTrace {
    // One entry per hook call plus a last one for the end state. A full training with a hook after
    // each of its 25 passes therefore leaves 26 entries, here and in cells.
    QVector<QVector<QPoint>> positions;
    QVector<QVector<quint64>> cells;
    bool finished = false;
};

// A map that stops before its stopAt-th record (counted over all passes).
template<typename Map> class stoppingMap : public Map
{
public:
    // 0 means no stop: the counter is raised before it is compared, so the first value it can
    // equal is 1.
    qint64 stopAt = 0;

protected:
    // Counts on every call, so two maps stop at the same place only if both ask once per record
    // and in record order. Only the one matching call answers true by the count; training has to
    // end on it, as later calls fall back to the base class.
    bool abortRequested() const override { return ++m_checks == stopAt || Map::abortRequested(); }

private:
    // Mutable because the check is const. It is a plain integer without a lock, so the checks have
    // to come from one thread at a time.
    mutable qint64 m_checks = 0;
};

// Runs one whole training of Map and returns everything that can be seen of it. The type is
// wrapped in stoppingMap, so the maps under comparison all stop by the same count.
template<typename Map>
trainingTrace traceTraining(
    const std::vector<vector24> &vectors, double factor, qint64 stopAt, unsigned threads = 1, bool hashCells = false)
{
    // A local struct carries what the hook needs, as the hook is a plain function pointer and
    // cannot capture anything.
    struct log {
        const Map *map;
        const array<somRecord> *records;
        trainingTrace *trace;
        bool hashCells;
        static void hook(void *userData)
        {
            auto *self = static_cast<log *>(userData);
            self->trace->positions.append(positionsOf(*self->records));
            self->trace->cells.append(cellBitsOf(*self->map, self->hashCells));
        }
    };
    array<somRecord> table(vectors.size());
    fillRecords(table, vectors);
    stoppingMap<Map> map;
    map.stopAt = stopAt;
    setThreads(map, threads);
    trainingTrace trace;
    log hookData { &map, &table, &trace, hashCells };
    // The factor has to be in place before initMap, which fixes the size of the map.
    map.setMapAreaFactor(factor);
    map.setProgressHook(&log::hook, &hookData, 1);
    map.initMap(table);
    trace.finished = map.train();
    // Stored whether or not training finished. After a stop this shows the records already moved
    // in the unfinished pass, which the last hook call has not seen.
    trace.positions.append(positionsOf(table));
    trace.cells.append(cellBitsOf(map, hashCells));
    return trace;
}

// Fails the test with the first difference of two traces, if any.
#define COMPARE_TRACES(actual, expected, setting)                                                                      \
    do {                                                                                                               \
        const QString difference = differenceOf(actual, expected);                                                    \
        if (!difference.isEmpty())                                                                                     \
            QFAIL(qPrintable(QStringLiteral("%1: %2").arg(setting, difference)));                                      \
    } while (false)

// Names the settings of a run for the failure message of COMPARE_TRACES.
QString threadsText(unsigned threads, bool avx2 = true)
{
    return QStringLiteral("%1 thread(s)%2").arg(threads).arg(avx2 ? "" : ", without AVX2");
}

// Names the first difference of two traces, or gives an empty text.
QString differenceOf(const trainingTrace &actual, const trainingTrace &expected)
{
    // The coarse checks come first: the loop below indexes both traces with the length of the
    // expected one, so the number of entries has to agree before it starts.
    if (actual.finished != expected.finished)
        return QStringLiteral("train() gave %1").arg(actual.finished);
    // One is taken off because the last entry is the end state and not a hook call.
    if (actual.positions.size() != expected.positions.size())
        return QStringLiteral("%1 hook calls instead of %2")
            .arg(actual.positions.size() - 1)
            .arg(expected.positions.size() - 1);
    for (int call = 0; call < expected.positions.size(); ++call) {
        const QString when = call + 1 == expected.positions.size() ? QStringLiteral("at the end")
                                                                   : QStringLiteral("after pass %1").arg(call);
        for (int i = 0; i < expected.positions[call].size(); ++i) {
            if (actual.positions[call][i] != expected.positions[call][i])
                return QStringLiteral("%1: record %2 on (%3, %4) instead of (%5, %6)")
                    .arg(when)
                    .arg(i)
                    .arg(actual.positions[call][i].x())
                    .arg(actual.positions[call][i].y())
                    .arg(expected.positions[call][i].x())
                    .arg(expected.positions[call][i].y());
        }
        // Looked at after the positions, so that a misplaced record is reported by number; for
        // hashed cells no more than the fact of a difference could be told.
        if (actual.cells[call] != expected.cells[call])
            return QStringLiteral("%1: model vectors differ").arg(when);
    }
    return QString();
}

} // namespace

// Qt Test runs each private slot as a test and takes its rows from the slot of the same name
// ending in _data. The checking macros return from the function when they fail, which is why
// several tests below tidy up before they check.
class tst_som : public QObject
{
    Q_OBJECT
private slots:
    void randomGenerator();
    void mapSizeAndOwnCells_data();
    void mapSizeAndOwnCells();
    void mapAreaFactor_data();
    void mapAreaFactor();
    void schedule();
    void identicalRuns();
    void matchesReference_data();
    void matchesReference();
    void wrappedWindowOnTinyMap();
    void tiesKeepStartThenLowestIndex_data();
    void tiesKeepStartThenLowestIndex();
    void hookPeriods_data();
    void hookPeriods();
    void abortFlagBeforeTraining_data();
    void abortFlagBeforeTraining();
    void abortBetweenPassesKeepsLastPass();
    void abortFromAnotherThread();
    void badVectorsStillGetOwnCells();
    void floatElementType();
    void errors();
    void sameAsReferenceScan_data();
    void sameAsReferenceScan();
    void stopsLikeReferenceScan_data();
    void stopsLikeReferenceScan();
    void sameAsPreviousMap_data();
    void sameAsPreviousMap();
    void threadCounts_data();
    void threadCounts();
    void cellIndexFindsTheScansCell_data();
    void cellIndexFindsTheScansCell();
};

void tst_som::randomGenerator()
{
    // The well-known first values of this generator with seed 1.
    somRandom random;
    const int expected[] = { 41, 18467, 6334, 26500, 19169, 15724, 11478, 29358 };
    for (int value : expected)
        QCOMPARE(random.next(), value);

    // Seeding again must restart the sequence from its beginning, since initMap promises the same
    // start map every time.
    random.seed(17);
    const int first = random.next();
    const int second = random.next();
    random.seed(17);
    QCOMPARE(random.next(), first);
    QCOMPARE(random.next(), second);

    int lowest = somRandom::maxValue;
    int highest = 0;
    // With 32,768 possible values each turns up about six times on average. The sequence follows
    // from the fixed seed, so whether both ends are reached does not change from run to run.
    for (int i = 0; i < 200000; ++i) {
        const int value = random.next();
        lowest = std::min(lowest, value);
        highest = std::max(highest, value);
    }
    QCOMPARE(lowest, 0);
    QCOMPARE(highest, somRandom::maxValue);
}

void tst_som::mapSizeAndOwnCells_data()
{
    QTest::addColumn<int>("records");
    QTest::addColumn<double>("factor");
    QTest::addColumn<unsigned>("side");

    // The side is the root of records * factor, rounded up: 1.3 gives 1.14 and so 2, 13 gives 3.61
    // and so 4, and 2000 gives 44.7 and so 45.
    QTest::newRow("1 record: 2 x 2") << 1 << 1.3 << 2u;
    QTest::newRow("1 record, factor 1.0: 1 x 1") << 1 << 1.0 << 1u;
    QTest::newRow("2 records") << 2 << 1.3 << 2u;
    QTest::newRow("9 records, factor 1.0: 3 x 3, all cells taken") << 9 << 1.0 << 3u;
    QTest::newRow("10 records: 4 x 4") << 10 << 1.3 << 4u;
    QTest::newRow("100 records: 12 x 12") << 100 << 1.3 << 12u;
    QTest::newRow("257 records") << 257 << 1.3 << 19u;
    QTest::newRow("400 records, factor 1.0: all cells taken") << 400 << 1.0 << 20u;
    QTest::newRow("1000 records, factor 2.0") << 1000 << 2.0 << 45u;
}

void tst_som::mapSizeAndOwnCells()
{
    QFETCH(int, records);
    QFETCH(double, factor);
    QFETCH(unsigned, side);

    array<somRecord> table(records);
    fillRecords(table, randomVectors(records, 7 + records));
    som<double> map;
    map.setMapAreaFactor(factor);
    map.initMap(table);
    QCOMPARE(map.width(), side);
    QCOMPARE(map.height(), side);
    QCOMPARE(map.cellCount(), side * side);
    QVERIFY(map.train());

    QSet<int> cells;
    // The range is checked before the index is built, because x = side in row 0 would give the
    // same index as x = 0 in row 1. As many different indexes as records means that no two share a
    // cell.
    for (const somRecord &r : table) {
        QVERIFY(r.x >= 0 && r.x < int(side));
        QVERIFY(r.y >= 0 && r.y < int(side));
        cells.insert(r.y * int(side) + r.x);
    }
    QCOMPARE(cells.size(), records);
}

void tst_som::mapAreaFactor_data()
{
    QTest::addColumn<double>("factor");
    QTest::addColumn<double>("stored");

    QTest::newRow("0.5 is raised to 1.0") << 0.5 << 1.0;
    QTest::newRow("negative") << -3.0 << 1.0;
    // NaN compares false with everything, so a limit written only as "smaller than 1.0" would let
    // it through.
    QTest::newRow("NaN") << std::numeric_limits<double>::quiet_NaN() << 1.0;
    QTest::newRow("1.0") << 1.0 << 1.0;
    QTest::newRow("2.5") << 2.5 << 2.5;
}

void tst_som::mapAreaFactor()
{
    QFETCH(double, factor);
    QFETCH(double, stored);

    som<double> map;
    // A new map starts with the factor 1.3, which the tests that set none count on for their
    // expected sizes.
    QCOMPARE(map.mapAreaFactor(), 1.3);
    map.setMapAreaFactor(factor);
    QCOMPARE(map.mapAreaFactor(), stored);
}

void tst_som::schedule()
{
    // 12 x 12 map: radius0 6.0.
    QVector<int> radii;
    // The second argument is half the side. Pass 1 gives trunc(5.74) - 3 = 2, and pass 4 gives
    // trunc(4.96) - 3 = 1, from where the lower limit holds.
    for (unsigned pass = 0; pass < 25; ++pass)
        radii.append(som<double>::radiusForPass(pass, 6.0));
    QVector<int> expected = { 3, 2, 2, 2, 1 };
    expected.resize(25, 1);
    QCOMPARE(radii, expected);

    // 40 x 40 map: radius0 20.0.
    QCOMPARE(som<double>::radiusForPass(0, 20.0), 17);
    QCOMPARE(som<double>::radiusForPass(12, 20.0), 6); // trunc(9.56) - 3
    QCOMPARE(som<double>::radiusForPass(17, 20.0), 2); // trunc(5.21) - 3
    QCOMPARE(som<double>::radiusForPass(18, 20.0), 1);
    QCOMPARE(som<double>::radiusForPass(24, 20.0), 1); // negative factor
    // Tiny maps never go below 1.
    QCOMPARE(som<double>::radiusForPass(0, 1.0), 1);

    QVector<unsigned> dims;
    for (unsigned pass = 0; pass < 25; ++pass)
        dims.append(som<double>::passDims(pass));
    QVector<unsigned> expectedDims = { 3, 3, 3, 6, 6, 6, 9, 9, 12, 12, 15, 15, 18, 18, 21, 21 };
    // From pass 16 on all 24 components take part.
    expectedDims.resize(25, 24);
    QCOMPARE(dims, expectedDims);
}

void tst_som::identicalRuns()
{
    // Two separate objects and tables get equal input, so anything left to chance or to
    // uninitialised memory would show as a difference.
    const std::vector<vector24> vectors = randomVectors(300, 99);
    array<somRecord> first(vectors.size());
    array<somRecord> second(vectors.size());
    fillRecords(first, vectors);
    fillRecords(second, vectors);

    som<double> a;
    a.initMap(first);
    QVERIFY(a.train());
    som<double> b;
    b.initMap(second);
    QVERIFY(b.train());
    QCOMPARE(positionsOf(first), positionsOf(second));
    QCOMPARE(cellsOf(a), cellsOf(b));

    // A second initMap on the same object starts over from the same random map.
    const QVector<QPoint> expected = positionsOf(first);
    // The table still holds the positions of the first run here, so this also shows that old
    // positions have no effect on a training after initMap.
    a.initMap(first);
    QVERIFY(a.train());
    QCOMPARE(positionsOf(first), expected);
}

void tst_som::matchesReference_data()
{
    QTest::addColumn<int>("records");
    QTest::addColumn<double>("factor");
    QTest::addColumn<int>("trainings");

    // records 0 selects the hand-chosen set.
    QTest::newRow("12 hand-chosen records") << 0 << 1.3 << 1;
    QTest::newRow("12 hand-chosen records, trained twice") << 0 << 1.3 << 2;
    // Not 3 x 3: there the window covers the whole torus, every cell gets the
    // same mean and only the rounding of the sums separates the cells.
    QTest::newRow("25 random records, factor 1.0: every cell taken") << 25 << 1.0 << 1;
    QTest::newRow("60 random records") << 60 << 1.3 << 1;
    QTest::newRow("200 random records: radius up to 5") << 200 << 1.3 << 1;
}

void tst_som::matchesReference()
{
    QFETCH(int, records);
    QFETCH(double, factor);
    QFETCH(int, trainings);

    const std::vector<vector24> vectors = records == 0 ? handChosenVectors() : randomVectors(records, 1234);
    array<somRecord> table(vectors.size());
    fillRecords(table, vectors);
    som<double> map;
    map.setMapAreaFactor(factor);
    map.initMap(table);
    // Repeated calls without initMap go on from the trained map, which the reference follows with
    // its outer loop.
    for (int i = 0; i < trainings; ++i)
        QVERIFY(map.train());

    const referenceResult reference = referenceArrangement(vectors, factor, trainings);
    // Positions must agree exactly, while the model vectors below may differ by rounding, since
    // the sums may be formed in another order.
    QCOMPARE(positionsOf(table), reference.positions);
    QCOMPARE(size_t(map.cellCount()), reference.model.size());
    for (unsigned cell = 0; cell < map.cellCount(); ++cell) {
        for (unsigned k = 0; k < somVectorSize; ++k) {
            if (!close(map.cellVector(cell)[k], reference.model[cell][k]))
                QFAIL(qPrintable(QStringLiteral("cell %1 component %2: %3 instead of %4")
                                     .arg(cell)
                                     .arg(k)
                                     .arg(map.cellVector(cell)[k], 0, 'g', 17)
                                     .arg(reference.model[cell][k], 0, 'g', 17)));
        }
    }
}

void tst_som::wrappedWindowOnTinyMap()
{
    // One record on a 2 x 2 map with radius 1: every window covers the map
    // more than once (column 0 of a row sums column 1 twice, column 0 once).
    array<somRecord> table(1);
    fillRecords(table, randomVectors(1, 5));
    som<double> map;
    map.initMap(table);
    QCOMPARE(map.width(), 2u);
    QCOMPARE(som<double>::radiusForPass(0, 1.0), 1);

    // Taken after initMap and before train, so it is the random start map that pass 0 searches and
    // smooths.
    const QVector<double> start = cellsOf(map);
    recorder rec;
    rec.map = &map;
    rec.records = &table;
    map.setProgressHook(&recorder::hook, &rec, 1);
    QVERIFY(map.train());
    QCOMPARE(rec.snapshots.size(), 25);

    QVector<double> before = start;
    for (int pass = 0; pass < 25; ++pass) {
        const snapshot &after = rec.snapshots[pass];
        std::vector<vector24> model(4);
        for (int c = 0; c < 4; ++c) {
            for (unsigned k = 0; k < somVectorSize; ++k)
                model[c][k] = before[c * somVectorSize + k];
        }
        std::vector<const double *> placed(4, nullptr);
        // Where the map itself put its record in this pass. Only the smoothing is recomputed here,
        // not the search.
        const QPoint p = after.positions[0];
        placed[p.y() * 2 + p.x()] = table[0].vector;
        const unsigned dims = som<double>::passDims(pass);
        const std::vector<vector24> expected = directSmoothing(model, placed, 2, 2, 1, dims);
        for (int c = 0; c < 4; ++c) {
            for (unsigned k = 0; k < somVectorSize; ++k) {
                const double value = after.cells[c * somVectorSize + k];
                if (k >= dims)
                    QCOMPARE(value, before[c * somVectorSize + k]); // untouched, exactly
                else if (!close(value, expected[c][k]))
                    QFAIL(qPrintable(QStringLiteral("pass %1 cell %2 component %3: %4 instead of %5")
                                         .arg(pass)
                                         .arg(c)
                                         .arg(k)
                                         .arg(value, 0, 'g', 17)
                                         .arg(expected[c][k], 0, 'g', 17)));
            }
        }
        // The next pass is worked out from the map's own cells and not from the expected ones, so
        // rounding differences do not pile up over 25 passes.
        before = after.cells;
    }
}

namespace
{

// Once, after the first pass, moves the first half of the records of a full
// map to the last cells in reverse order (record 0 to the last cell) and the
// others onto the last cell too.
struct scatterOnce {
    // Not const, as the hook rewrites the positions. This works because each pass reads a record's
    // start cell from the table.
    array<somRecord> *table = nullptr;
    int calls = 0;
    static void hook(void *userData)
    {
        auto *self = static_cast<scatterOnce *>(userData);
        // Only the first call acts; in later passes the records must show by themselves that they
        // stay where they are.
        if (++self->calls != 1)
            return;
        const int n = int(self->table->count());
        // The map is full, so the number of records is a square and rounding the root recovers the
        // exact side.
        const int side = int(std::lround(std::sqrt(n)));
        for (int i = 0; i < n; ++i) {
            // With 9 records, records 0 to 4 go to cells 8 down to 4 and records 5 to 8 all to
            // cell 8, which record 0 takes first in the next pass.
            const int cell = i < (n + 1) / 2 ? n - 1 - i : n - 1;
            (*self->table)[i].x = cell % side;
            (*self->table)[i].y = cell / side;
        }
    }
};

} // namespace

void tst_som::tiesKeepStartThenLowestIndex_data()
{
    // The two columns choose the map and the way all cells are made equal.
    QTest::addColumn<int>("side");
    QTest::addColumn<bool>("identical");

    // A radius-1 window covers a 3 x 3 torus exactly once: all cells get the
    // same mean of the records' integer values.
    QTest::newRow("3 x 3, different records") << 3 << false;
    // Identical integer records on a full map: every mean is that vector.
    QTest::newRow("5 x 5, identical records") << 5 << true;
    QTest::newRow("8 x 8, identical records") << 8 << true;
}

void tst_som::tiesKeepStartThenLowestIndex()
{
    QFETCH(int, side);
    QFETCH(bool, identical);

    // After the first pass every cell's model vector is the same, bit for
    // bit, so each record is equally far from all cells. The first half of
    // the records find their start cells free and keep them; the others find
    // theirs taken and get the lowest free cells in turn. Later passes keep all.
    const int n = side * side;
    array<somRecord> table(n);
    for (int i = 0; i < n; ++i) {
        // Whole numbers from -9 to 19 keep the weighted sums exact in double, so the order of
        // adding cannot make two cells differ in the last bit.
        for (unsigned k = 0; k < somVectorSize; ++k)
            table[i].vector[k] = double(((identical ? 1 : i) * 37 + int(k) * 11) % 29) - 9.0;
    }
    som<double> map;
    // As many cells as records: the map is full at the end of each pass, and the last record gets
    // the one cell left.
    map.setMapAreaFactor(1.0);
    scatterOnce scatter;
    scatter.table = &table;
    map.setProgressHook(&scatterOnce::hook, &scatter, 1);
    map.initMap(table);
    QCOMPARE(map.width(), unsigned(side));
    QVERIFY(map.train());
    // Has to match the split in scatterOnce::hook. On 3 x 3 it is 5, so records 0 to 4 stay on
    // cells 8 to 4 and records 5 to 8 get cells 0 to 3.
    const int half = (n + 1) / 2;
    for (int i = 0; i < n; ++i) {
        const int cell = i < half ? n - 1 - i : i - half;
        QCOMPARE(QPoint(table[i].x, table[i].y), QPoint(cell % side, cell / side));
    }
}

void tst_som::hookPeriods_data()
{
    QTest::addColumn<unsigned>("period");
    QTest::addColumn<QVector<int>>("passes");

    // Passes count from 0 and the hook follows each pass whose number the period divides. Pass 0
    // is thus among them for every period, even for 25.
    QVector<int> everyPass;
    for (int p = 0; p < 25; ++p)
        everyPass.append(p);
    QTest::newRow("period 0 acts as 1") << 0u << everyPass;
    QTest::newRow("period 1") << 1u << everyPass;
    QTest::newRow("period 5") << 5u << QVector<int> { 0, 5, 10, 15, 20 };
    QTest::newRow("period 7") << 7u << QVector<int> { 0, 7, 14, 21 };
    QTest::newRow("period 25") << 25u << QVector<int> { 0 };
}

void tst_som::hookPeriods()
{
    QFETCH(unsigned, period);
    QFETCH(QVector<int>, passes);

    const std::vector<vector24> vectors = randomVectors(40, 3);

    // Every pass leaves a distinct state, which tells the pass of a hook call.
    array<somRecord> everyTable(vectors.size());
    fillRecords(everyTable, vectors);
    som<double> everyMap;
    recorder every;
    every.map = &everyMap;
    every.records = &everyTable;
    everyMap.setProgressHook(&recorder::hook, &every, 1);
    everyMap.initMap(everyTable);
    QVERIFY(everyMap.train());
    QCOMPARE(every.snapshots.size(), 25);
    // Checks neighbouring passes for a difference, as indexOf below returns the first equal
    // snapshot and a repeated state would name the wrong pass.
    for (int p = 1; p < 25; ++p)
        QVERIFY(!(every.snapshots[p] == every.snapshots[p - 1]));

    array<somRecord> table(vectors.size());
    fillRecords(table, vectors);
    som<double> map;
    recorder rec;
    rec.map = &map;
    rec.records = &table;
    map.setProgressHook(&recorder::hook, &rec, period);
    map.initMap(table);
    QVERIFY(map.train());

    QVector<int> seen;
    // A state that did not occur in the full run gives -1 and so fails the comparison.
    for (const snapshot &s : std::as_const(rec.snapshots))
        seen.append(int(every.snapshots.indexOf(s)));
    QCOMPARE(seen, passes);
}

void tst_som::abortFlagBeforeTraining_data()
{
    QTest::addColumn<bool>("withMutex");
    QTest::addColumn<bool>("withFlag");
    QTest::addColumn<bool>("flag");
    QTest::addColumn<bool>("trained");

    // The flag counts only when both pointers are given, so the two rows with one of them missing
    // must train to the end.
    QTest::newRow("flag set: stops before the first record") << true << true << true << false;
    QTest::newRow("flag clear") << true << true << false << true;
    QTest::newRow("flag set but no mutex: not read") << false << true << true << true;
    QTest::newRow("mutex but no flag") << true << false << false << true;
}

void tst_som::abortFlagBeforeTraining()
{
    QFETCH(bool, withMutex);
    QFETCH(bool, withFlag);
    QFETCH(bool, flag);
    QFETCH(bool, trained);

    array<somRecord> table(20);
    fillRecords(table, randomVectors(20, 11));
    for (somRecord &r : table) {
        // A position that training cannot assign, so any record touched in spite of the flag
        // stands out.
        r.x = -7;
        r.y = 99;
    }
    QMutex mutex;
    bool abortFlag = flag;
    som<double> map;
    recorder rec;
    rec.map = &map;
    rec.records = &table;
    map.setProgressHook(&recorder::hook, &rec, 1);
    map.initMap(table, withMutex ? &mutex : nullptr, withFlag ? &abortFlag : nullptr);

    QCOMPARE(map.train(), trained);
    // The stop comes before the first record: no hook call, and the table is as it was. Otherwise
    // all records lie on the 6 x 6 map that 20 * 1.3 = 26 calls for.
    if (!trained) {
        QCOMPARE(rec.snapshots.size(), 0);
        for (const somRecord &r : table)
            QCOMPARE(QPoint(r.x, r.y), QPoint(-7, 99));
    } else {
        QCOMPARE(rec.snapshots.size(), 25);
        for (const somRecord &r : table)
            QVERIFY(r.x >= 0 && r.x < 6 && r.y >= 0 && r.y < 6);
    }
    // The mutex is never left locked.
    QVERIFY(mutex.tryLock());
    // The successful tryLock above took the mutex, and a locked one must not be destroyed.
    mutex.unlock();
}

void tst_som::abortBetweenPassesKeepsLastPass()
{
    array<somRecord> table(50);
    fillRecords(table, randomVectors(50, 21));
    QMutex mutex;
    bool abortFlag = false;
    som<double> map;
    recorder rec;
    rec.map = &map;
    rec.records = &table;
    rec.abortAtCall = 6; // after pass 5
    rec.mutex = &mutex;
    rec.abortFlag = &abortFlag;
    map.setProgressHook(&recorder::hook, &rec, 1);
    map.initMap(table, &mutex, &abortFlag);

    // The flag is set inside the hook and seen at the next check, before pass 6 moves a record or
    // smooths a cell. The table and the map therefore still equal the last snapshot exactly.
    QVERIFY(!map.train());
    QCOMPARE(rec.snapshots.size(), 6);
    QCOMPARE(positionsOf(table), rec.snapshots.last().positions);
    QCOMPARE(cellsOf(map), rec.snapshots.last().cells);
}

namespace
{

// Holds the training thread inside the hook until the test lets it go on. The hook copies the
// positions before it signals, so the test has a fixed state while training waits.
struct pauser {
    QSemaphore reached;
    QSemaphore resume;
    QVector<QPoint> positions;
    const array<somRecord> *records = nullptr;

    static void hook(void *userData)
    {
        auto *self = static_cast<pauser *>(userData);
        self->positions = positionsOf(*self->records);
        self->reached.release();
        self->resume.acquire();
    }
};

} // namespace

void tst_som::abortFromAnotherThread()
{
    array<somRecord> table(200);
    fillRecords(table, randomVectors(200, 8));
    QMutex mutex;
    bool abortFlag = false;
    pauser pause;
    pause.records = &table;
    som<double> map;
    map.setProgressHook(&pauser::hook, &pause, 1);
    map.initMap(table, &mutex, &abortFlag);

    // Starts as true so that the test fails if the thread does not store a result. It is read only
    // after wait(), when the thread has ended.
    bool result = true;
    QThread *thread = QThread::create([&map, &result]() { result = map.train(); });
    thread->start();
    // Training pauses in the hook after pass 0; the flag is set meanwhile.
    const bool reached = pause.reached.tryAcquire(1, 60000);
    {
        // The training thread reads the flag under the same mutex, so the change is seen without a
        // data race.
        QMutexLocker locker(&mutex);
        abortFlag = true;
    }
    // Enough for a hook call after each of the 25 passes. If the flag were ignored, training would
    // run to its end and the checks would fail, instead of the test hanging in wait().
    pause.resume.release(25);
    thread->wait();
    // QThread::create hands the object to the caller, and it may be deleted only once the thread
    // has finished.
    delete thread;

    // The checks wait until the thread has ended, since a failing one returns at once and would
    // destroy the map, table and semaphores while the thread still used them.
    QVERIFY(reached);
    QVERIFY(!result);
    QCOMPARE(positionsOf(table), pause.positions);
}

void tst_som::badVectorsStillGetOwnCells()
{
    // Features read from a damaged database may hold NaN or infinities; every
    // record must still get a cell of its own.
    const int n = 30;
    array<somRecord> table(n);
    fillRecords(table, randomVectors(n, 4));
    // Steps of three through 30 records, so i + 2 stays in range and every record gets one bad
    // value. They sit in the first three components, which already count in pass 0, so the model
    // is spoiled from the first smoothing on.
    for (int i = 0; i < n; i += 3) {
        table[i].vector[0] = std::numeric_limits<double>::quiet_NaN();
        table[i + 1].vector[1] = std::numeric_limits<double>::infinity();
        table[i + 2].vector[2] = 1e200;
    }
    som<double> map;
    map.initMap(table);
    QVERIFY(map.train());
    QSet<int> cells;
    for (const somRecord &r : table) {
        // The casts are safe to compare because the sign is tested first; a negative coordinate
        // ends the condition before it.
        QVERIFY(r.x >= 0 && unsigned(r.x) < map.width() && r.y >= 0 && unsigned(r.y) < map.height());
        cells.insert(r.y * int(map.width()) + r.x);
    }
    QCOMPARE(cells.size(), n);
}

void tst_som::floatElementType()
{
    const std::vector<vector24> vectors = randomVectors(30, 17);
    // The record type follows the element type, so fillRecords and positionsOf, written for
    // double, cannot be used here.
    array<somRecordOf<float>> table(vectors.size());
    for (size_t i = 0; i < vectors.size(); ++i) {
        for (unsigned k = 0; k < somVectorSize; ++k)
            table[i].vector[k] = float(vectors[i][k]);
    }
    som<float> map;
    map.initMap(table);
    // 30 * 1.3 = 39 has the root 6.24, so the side is 7. The index below uses that number.
    QCOMPARE(map.width(), 7u);
    QVERIFY(map.train());
    QSet<int> cells;
    for (const somRecordOf<float> &r : table)
        cells.insert(r.y * 7 + r.x);
    QCOMPARE(cells.size(), 30);
}

void tst_som::errors()
{
    // Not a floating element type.
    try {
        // The type compiles and is refused at run time, by an exception from the constructor.
        // QFAIL is reached only if none is thrown.
        som<int> map;
        QFAIL("som<int> was accepted");
    } catch (const imageError &e) {
        QCOMPARE(e.cause(), int(imageError::BadTemplateType));
        QCOMPARE(e.file(), QByteArray("som"));
    }

    som<double> map;
    // Without a map train() returns false and does not throw, the same answer as after an abort.
    QVERIFY(!map.train()); // before initMap

    array<somRecord> table(5);
    fillRecords(table, randomVectors(5, 2));
    // A working map comes first, so that the failing call below can be seen to remove it.
    map.initMap(table);
    QVERIFY(map.isInitialised());

    // No records: cause 2, and the earlier map is gone.
    array<somRecord> empty(0);
    try {
        map.initMap(empty);
        QFAIL("initMap accepted an empty table");
    } catch (const imageError &e) {
        QCOMPARE(e.cause(), int(imageError::BadParameter));
        QCOMPARE(e.file(), QByteArray("som"));
    }
    QVERIFY(!map.isInitialised());
    QVERIFY(!map.train());

    // A map too large to hold: cause 3, nothing left allocated.
    for (double factor : { 1e300, std::numeric_limits<double>::infinity() }) {
        som<double> huge;
        huge.setMapAreaFactor(factor);
        // At 1e300 the side would be about 2e150, beyond every integer type, so the size has to be
        // judged in floating point before it is converted. The factor itself is accepted; the
        // failure belongs to initMap.
        try {
            huge.initMap(table);
            QFAIL("initMap accepted an impossible map");
        } catch (const imageError &e) {
            QCOMPARE(e.cause(), int(imageError::NewFailed));
        }
        QVERIFY(!huge.isInitialised());
        QCOMPARE(huge.width(), 0u);
        QVERIFY(!huge.train());
    }

    // clear forgets the map.
    map.initMap(table);
    map.clear();
    QVERIFY(!map.isInitialised());
    QCOMPARE(map.cellCount(), 0u);
    QVERIFY(!map.train());
}

void tst_som::sameAsReferenceScan_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("records");
    QTest::addColumn<double>("factor");
    QTest::addColumn<quint64>("seed");

    // The row name holds everything collectionOf and the map need, so a failing row can be rebuilt
    // from its name. The kind travels as an int and is cast back in the test.
    auto add = [](collectionKind kind, int records, double factor, quint64 seed) {
        QTest::addRow("%s, %d records, factor %.2f, seed %llu", kindName(kind), records, factor, seed)
            << int(kind) << records << factor << seed;
    };
    // Tiny and full maps, where the last records take the last free cells.
    add(collectionKind::Uniform, 1, 1.3, 1);
    add(collectionKind::Uniform, 1, 1.0, 2);
    add(collectionKind::Duplicates, 2, 1.0, 3);
    add(collectionKind::Uniform, 9, 1.0, 4);
    add(collectionKind::LastComponentOnly, 100, 1.0, 5);
    add(collectionKind::Photos, 400, 1.0, 6);
    add(collectionKind::BadValues, 30, 1.3, 7);
    // Sizes spread evenly on a log scale up to 2,500, every kind.
    testRandom random(2024);
    for (int row = 0; row < 18; ++row) {
        // The exponent is uniform, so small sizes come up as often as large ones: a draw of 0.5
        // gives the root of 2500, which is 50.
        const int records = int(std::lround(std::exp(random.uniform() * std::log(2500.0))));
        // The array is built anew for each row and uses one draw even if another factor is picked.
        // Each row thus takes the same number of draws, and adding rows at the end leaves the
        // earlier ones as they are.
        const double factors[] = { 1.0, 1.3, 1.3, 2.0, 1.0 + 2.0 * random.uniform() };
        add(collectionKind(row % 6), std::max(1, records), factors[random.below(5)], quint64(100 + row));
    }
}

void tst_som::sameAsReferenceScan()
{
    QFETCH(int, kind);
    QFETCH(int, records);
    QFETCH(double, factor);
    QFETCH(quint64, seed);

    const std::vector<vector24> vectors = collectionOf(collectionKind(kind), records, seed);
    // The stop count 0 lets the training run through all passes.
    const trainingTrace expected = traceTraining<referenceSom<double>>(vectors, factor, 0);
    QVERIFY(expected.finished);
    QCOMPARE(expected.positions.size(), 26);

    // Both distance loops, where the processor has the faster one, on one
    // thread and on two.
    const bool avx2 = somUseAvx2(true);
    for (unsigned threads : { 1u, 2u }) {
        COMPARE_TRACES(traceTraining<som<double>>(vectors, factor, 0, threads), expected, threadsText(threads));
        if (avx2) {
            // A switch for the whole process and not for one map, so it is turned back on before
            // the next thread count is tried.
            somUseAvx2(false);
            COMPARE_TRACES(
                traceTraining<som<double>>(vectors, factor, 0, threads), expected, threadsText(threads, false));
            somUseAvx2(true);
        }
    }
}

void tst_som::stopsLikeReferenceScan_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("records");
    QTest::addColumn<qint64>("stopAt");

    testRandom random(77);
    for (int row = 0; row < 8; ++row) {
        const collectionKind kind = collectionKind(row % 6);
        // Sizes from 20 to 619, small enough for a full scan in every pass.
        const int records = 20 + random.below(600);
        // Record checks are counted over all 25 passes from 1.
        const qint64 stopAt = 1 + qint64(random.uniform() * 25.0 * records);
        // Names the place of the stop, both counted from 0: with 300 records, check 7500 is pass
        // 24, record 299.
        QTest::addRow("%s, %d records, stop at pass %lld record %lld", kindName(kind), records, (stopAt - 1) / records,
            (stopAt - 1) % records)
            << int(kind) << records << stopAt;
    }
    QTest::addRow("first record") << int(collectionKind::Photos) << 300 << qint64(1);
    QTest::addRow("last record of the last pass") << int(collectionKind::Duplicates) << 300 << qint64(25 * 300);
}

void tst_som::stopsLikeReferenceScan()
{
    QFETCH(int, kind);
    QFETCH(int, records);
    QFETCH(qint64, stopAt);

    const std::vector<vector24> vectors = collectionOf(collectionKind(kind), records, quint64(stopAt));
    const trainingTrace expected = traceTraining<referenceSom<double>>(vectors, 1.3, stopAt);
    QVERIFY(!expected.finished);
    // Each finished pass adds one entry and the end state another. A stop at check 7500 with 300
    // records leaves 24 finished passes and so 25 entries, although just one record was missing.
    QCOMPARE(expected.positions.size(), 1 + int((stopAt - 1) / records));
    for (unsigned threads : { 1u, 2u })
        COMPARE_TRACES(traceTraining<som<double>>(vectors, 1.3, stopAt, threads), expected, threadsText(threads));
}

void tst_som::sameAsPreviousMap_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("records");
    QTest::addColumn<double>("factor");
    QTest::addColumn<int>("stopPass");

    // Sizes where the full scan would take minutes, with many equal and
    // nearly equal distances: duplicated vectors, photos and their jittered
    // copies, vectors that differ in one component; a full map, where the
    // last records of a pass compete for the last free cells; radius-1
    // passes on a small map (from pass 4 on at 12 x 12). Sanitizer builds
    // run a sixth of the records: they are some fifty times slower.
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
    constexpr int share = 6;
#else
    constexpr int share = 1;
#endif
    auto add = [](const char *name, collectionKind kind, int records, double factor, int stopPass) {
        QTest::newRow(name) << int(kind) << records << factor << stopPass;
    };
    add("duplicates", collectionKind::Duplicates, 12000 / share, 1.3, -1);
    add("duplicates, full map", collectionKind::Duplicates, 6000 / share, 1.0, -1);
    add("photos", collectionKind::Photos, 15000 / share, 1.3, -1);
    add("photos, full map", collectionKind::Photos, 8000 / share, 1.0, -1);
    add("last component only", collectionKind::LastComponentOnly, 10000 / share, 1.3, -1);
    add("few components, factor 2", collectionKind::FewComponents, 10000 / share, 2.0, -1);
    // Not divided by share: the row is small already, and its size is what gives the 12 x 12 map,
    // as 110 * 1.3 = 143 has the root 11.96.
    add("duplicates, 110 records: radius 1 from pass 4", collectionKind::Duplicates, 110, 1.3, -1);
    add("photos, stopped in pass 13", collectionKind::Photos, 9000 / share, 1.3, 13);
}

void tst_som::sameAsPreviousMap()
{
    QFETCH(int, kind);
    QFETCH(int, records);
    QFETCH(double, factor);
    // A negative value means no stop. For pass 13 of 9,000 records the count is 13 * 9000 + 4500 +
    // 1 = 121501, so half of the records in that pass have moved when training ends.
    QFETCH(int, stopPass);

    // Stops halfway through the pass: record checks count from 1.
    const qint64 stopAt = stopPass < 0 ? 0 : qint64(stopPass) * records + records / 2 + 1;
    const std::vector<vector24> vectors = collectionOf(collectionKind(kind), records, quint64(records));
    // Runs on one thread and with hashed cells, as the plain cell values of all passes would take
    // far more memory at these sizes. The traces of som<double> below have to be hashed too, or
    // they could not be equal.
    const trainingTrace expected = traceTraining<previousSom<double>>(vectors, factor, stopAt, 1, true);
    QCOMPARE(expected.finished, stopAt == 0);
    for (unsigned threads : { 1u, 2u }) {
        COMPARE_TRACES(
            traceTraining<som<double>>(vectors, factor, stopAt, threads, true), expected, threadsText(threads));
    }
}

void tst_som::threadCounts_data()
{
    QTest::addColumn<unsigned>("requested");
    QTest::addColumn<QByteArray>("environment");
    QTest::addColumn<unsigned>("used");

    // The expected number depends on the machine, but it does not go above 2, the same limit as
    // for an explicit request.
    const unsigned automatic = QThread::idealThreadCount() >= 2 ? 2u : 1u;
    QTest::newRow("one") << 1u << QByteArray() << 1u;
    QTest::newRow("two") << 2u << QByteArray() << 2u;
    QTest::newRow("more count as two") << 8u << QByteArray() << 2u;
    QTest::newRow("automatic") << 0u << QByteArray() << automatic;
    QTest::newRow("automatic, environment 1") << 0u << QByteArray("1") << 1u;
    QTest::newRow("automatic, environment 2") << 0u << QByteArray("2") << 2u;
    QTest::newRow("automatic, environment not a number") << 0u << QByteArray("many") << automatic;
    QTest::newRow("set, environment ignored") << 2u << QByteArray("1") << 2u;
}

void tst_som::threadCounts()
{
    QFETCH(unsigned, requested);
    QFETCH(QByteArray, environment);
    QFETCH(unsigned, used);

    const QByteArray saved = qgetenv("VORLANE_MAP_THREADS");
    // Asked for separately, since qgetenv gives an empty array both for an unset variable and for
    // an empty one.
    const bool wasSet = qEnvironmentVariableIsSet("VORLANE_MAP_THREADS");
    if (environment.isEmpty())
        qunsetenv("VORLANE_MAP_THREADS");
    else
        qputenv("VORLANE_MAP_THREADS", environment);
    som<double> map;
    map.setThreadCount(requested);
    // Read while the changed environment is still in place, then compared only after it is
    // restored: a failing QCOMPARE returns at once and would leave the changed value to later
    // tests.
    const unsigned count = map.threadCount();
    if (wasSet)
        qputenv("VORLANE_MAP_THREADS", saved);
    else
        qunsetenv("VORLANE_MAP_THREADS");
    QCOMPARE(count, used);
}

// The index on its own against a plain scan, where its float bounds are
// most at risk: cells a hair apart at colour-value magnitudes, exact ties,
// and cells or queries the bounds cannot hold; with cells taken as a pass
// takes them and the boxes shrunk now and then.
void tst_som::cellIndexFindsTheScansCell_data()
{
    QTest::addColumn<int>("cells");
    QTest::addColumn<int>("dims");
    QTest::addColumn<double>("spread"); // of the cells around a common point
    QTest::addColumn<bool>("badValues");

    QTest::newRow("spread out, 24 components") << 3000 << 24 << 60.0 << false;
    QTest::newRow("a hair apart, 3 components") << 3000 << 3 << 1e-5 << false;
    QTest::newRow("a hair apart, 24 components") << 2000 << 24 << 1e-6 << false;
    QTest::newRow("exact ties") << 500 << 6 << 0.0 << false;
    QTest::newRow("NaN, infinite and huge values") << 2000 << 12 << 30.0 << true;
    QTest::newRow("fewer cells than a leaf") << 5 << 9 << 10.0 << false;
}

void tst_som::cellIndexFindsTheScansCell()
{
    QFETCH(int, cells);
    QFETCH(int, dims);
    QFETCH(double, spread);
    QFETCH(bool, badValues);

    testRandom random(quint64(cells) * 31 + quint64(dims));
    // The last value, 3e38, still fits a float but its square does not, which the other five do
    // not cover.
    const double bad[] = { std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
        -std::numeric_limits<double>::infinity(), 1e200, -1e160, 3e38 };
    auto vectorNear = [&](std::vector<double> &v, double scale) {
        for (int k = 0; k < dims; ++k) {
            // Near 200 neighbouring floats lie about 1.5e-5 apart. With a spread of 1e-5 many
            // cells therefore round to the same float, and only double arithmetic can tell them
            // apart.
            v[k] = (k == 0 ? 200.0 : 128.0) + (random.uniform() - 0.5) * scale;
            if (badValues && random.uniform() < 0.01)
                v[k] = bad[random.below(6)];
        }
    };
    // Cells are spaced somVectorSize apart even when fewer components are used, which is the
    // stride passed to build. The unused rest stays 0.
    std::vector<double> vectors(size_t(cells) * somVectorSize);
    std::vector<double> v(somVectorSize);
    std::vector<double> w(somVectorSize);
    for (int c = 0; c < cells; ++c) {
        vectorNear(v, spread);
        std::copy(v.begin(), v.begin() + dims, vectors.begin() + size_t(c) * somVectorSize);
    }
    std::vector<unsigned> freeCells(cells);
    for (int c = 0; c < cells; ++c)
        freeCells[c] = unsigned(c);

    somCellIndex<double> index;
    QVERIFY(index.allocate(size_t(cells)));
    index.build(vectors.data(), somVectorSize, freeCells.data(), freeCells.size(), unsigned(dims));
    std::vector<bool> taken(cells, false);
    // One cell is removed per round, and stopping one short leaves two free cells at the start of
    // the last round, so no search runs on an empty index.
    for (int round = 0; round < cells - 1; ++round) {
        // Queries as far off as the cells' own spread, and some farther.
        vectorNear(v, round % 3 == 0 ? spread * 40 + 1.0 : spread);
        // The start cell is only a hint: every fourth round has none, and otherwise it may be a
        // cell already taken. The result must not depend on it.
        const size_t nearCell = round % 4 == 0 ? somMatch<double>::noCell : size_t(random.below(cells));
        somMatch<double> expected;
        for (int c = 0; c < cells; ++c) {
            if (taken[c])
                continue;
            // The sum runs in component order in double over the first dims components. The index
            // has to reach the same bits, so its exact distance needs the same order of
            // operations.
            double sum = 0;
            for (int k = 0; k < dims; ++k) {
                const double diff = v[k] - vectors[size_t(c) * somVectorSize + k];
                sum += diff * diff;
            }
            expected.offer(size_t(c), sum);
        }
        somMatch<double> found;
        index.search(v.data(), nearCell, found);
        QCOMPARE(found.winner, expected.winner);
        // Compared as bytes, so equal means the same bits and not merely nearly the same distance.
        if (expected.winner != somMatch<double>::noCell)
            QCOMPARE(std::memcmp(&found.best, &expected.best, sizeof(double)), 0);

        // The same search in steps, taking turns with one for another vector
        // from another start, gives the same; so does the other one.
        vectorNear(w, spread * 3);
        somMatch<double> other;
        index.search(w.data(), size_t(round), other);
        // Each cursor holds the whole state of its search, so two searches on one index can
        // alternate without disturbing each other.
        somCellIndex<double>::searchCursor turns[2];
        index.begin(turns[0], v.data(), nearCell);
        index.begin(turns[1], w.data(), size_t(round));
        // step returns false once its search is done. The && keeps a finished cursor from being
        // stepped again while the other, which may need more steps, goes on.
        for (bool first = true, second = true; first || second;) {
            first = first && index.step(turns[0]);
            second = second && index.step(turns[1]);
        }
        QCOMPARE(turns[0].match.winner, found.winner);
        QCOMPARE(std::memcmp(&turns[0].match.best, &found.best, sizeof(double)), 0);
        QCOMPARE(turns[1].match.winner, other.winner);
        QCOMPARE(std::memcmp(&turns[1].match.best, &other.best, sizeof(double)), 0);

        // Take the cell found, or a random one when none compares.
        const size_t take = expected.winner != somMatch<double>::noCell
            ? expected.winner
            : std::find(taken.begin(), taken.end(), false) - taken.begin();
        // The list and the index are updated together, as the scan of the next round must skip
        // exactly the cells that the index no longer offers.
        taken[take] = true;
        index.remove(take);
        // Runs first after 97 removals. In between, the boxes still cover removed cells, so
        // searches are tested with boxes that are too large as well as with fresh ones.
        if (round % 97 == 96)
            index.refit();
    }
}

// Creates the main function with a QCoreApplication, so no display is needed; QImage works without
// one. The moc output has to be included below because the Q_OBJECT class is declared in a source
// file and not in a header.
QTEST_GUILESS_MAIN(tst_som)
#include "tst_som.moc"
