#include "platform/MainThread.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThread>

#include <utility>
#include <vector>

namespace platform {

namespace {

// The registered objects (those deleted meanwhile drop out at the next registration). Not empty
// exactly while the post routine is pending: only the routine empties it.
std::vector<QPointer<QObject>>& endingObjects()
{
    static std::vector<QPointer<QObject>> objects;
    return objects;
}

// A post routine: the application calls it first thing in its destructor.
void deleteEndingObjects()
{
    const std::vector<QPointer<QObject>> objects = std::exchange(endingObjects(), {});
    for (auto object = objects.rbegin(); object != objects.rend(); ++object)
        delete object->data();
}

} // namespace

bool isMainThread()
{
    const auto* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

void runOnThreadOf(QObject* context, std::function<void()> work)
{
    QMetaObject::invokeMethod(context, std::move(work), Qt::QueuedConnection);
}

void deleteBeforeApplicationEnds(QObject* object)
{
    std::vector<QPointer<QObject>>& objects = endingObjects();
    // The application runs its post routines once and forgets them; the next application needs
    // the routine again.
    if (objects.empty())
        qAddPostRoutine(&deleteEndingObjects);
    objects.emplace_back(object);
    std::erase_if(objects, [](const QPointer<QObject>& registered) { return registered.isNull(); });
}

} // namespace platform
