#pragma once

#include <cstddef>
#include <cstdint>

// The readers of outside bytes, each fed one input. Built into the libFuzzer
// harnesses and into the replay test of the normal suite. A return of 0 is
// all libFuzzer expects; a fault shows as a crash or a sanitizer report.
namespace fuzzTargets
{

// A JPEG file through the reduced reader at 1/1, 1/2, 1/4 and 1/8.
int jpegReader(const std::uint8_t *data, std::size_t size);
// A HEIC/HEIF or AVIF file through libheif, as the loader decodes it.
int heifDecoder(const std::uint8_t *data, std::size_t size);
// A JPEG XL file through libjxl, as the loader decodes it.
int jxlDecoder(const std::uint8_t *data, std::size_t size);
// One thumbnail record at the record stream version.
int thumbnailRecord(const std::uint8_t *data, std::size_t size);
// The data file of one folder in the thumbnail database.
int thumbnailDatabaseFile(const std::uint8_t *data, std::size_t size);
// The data file of one sort cache entry.
int sortCacheFile(const std::uint8_t *data, std::size_t size);
// The data file of one folder in the duplicate signature cache.
int duplicateCacheFile(const std::uint8_t *data, std::size_t size);
// The index file of a cache folder.
int cacheIndex(const std::uint8_t *data, std::size_t size);
// One answer of the Flickr photo search.
int flickrAnswer(const std::uint8_t *data, std::size_t size);
// One answer of the Yahoo image search; the first byte picks the filters.
int yahooAnswer(const std::uint8_t *data, std::size_t size);

} // namespace fuzzTargets
