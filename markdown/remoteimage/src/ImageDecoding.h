#pragma once

#include "remoteimage/RemoteImageResult.h"

#include <QByteArray>

namespace remoteimage {

// Decodes the first image of `body` within the loader's limits. An image larger than the budget
// of decoded bytes is decoded smaller, to fit the budget and, when `maxWidth` is above 0, that
// width in pixels: the widest it can be shown at. Safe on any thread.
RemoteImageResult decodeImage(const QByteArray& body, int maxWidth = 0);

} // namespace remoteimage
