// Arbitrary bytes as a file name: the path string keeps them exactly, through a file URL too,
// and what is shown of it holds no kept byte.
#include "platform/FilePath.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    bytes.replace('\0', '_'); // no file name holds one
    const QString path = platform::decodePath(bytes);
    if (platform::encodePath(path) != bytes)
        std::abort();
    // As a listing makes paths: one "/" in front ("//" would start a host's name).
    qsizetype slashes = 0;
    while (slashes < bytes.size() && bytes[slashes] == '/')
        ++slashes;
    const QString absolute = platform::decodePath("/" + bytes.mid(slashes));
    if (platform::localPath(platform::fileURL(absolute)) != absolute)
        std::abort();
    if (platform::holdsRawBytes(platform::displayedPath(path)))
        std::abort();
    return 0;
}
