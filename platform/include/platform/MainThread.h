#pragma once

#include <QObject>

#include <functional>

namespace platform {

// Whether the caller runs on the thread of the application object.
bool isMainThread();

// Runs `work` later on the thread of `context` (normally the main thread). When `context` is
// destroyed before the work runs, the work is dropped.
void runOnThreadOf(QObject* context, std::function<void()> work);

// Deletes `object` when the application object starts to go, while it is still whole; an object
// deleted before then is skipped. For long-lived objects whose threads deliver events through the
// application (a network access manager's transfer thread): as children of the application they
// would go only after it has cleared itself, while those threads may still be delivering.
// Objects go in the reverse order of their registration. Call on the application thread.
void deleteBeforeApplicationEnds(QObject* object);

} // namespace platform
