#include "platform/MainThread.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThread>

#include <utility>
#include <vector>

namespace platform {

namespace {

struct Ending {
    std::vector<QPointer<QObject>> objects;
    bool routineAdded = false;
};

Ending& ending()
{
    static Ending list;
    return list;
}

// A post routine: the application calls it first thing in its destructor.
void deleteEndingObjects()
{
    Ending& list = ending();
    list.routineAdded = false;
    const std::vector<QPointer<QObject>> objects = std::exchange(list.objects, {});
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
    Ending& list = ending();
    std::erase_if(list.objects, [](const QPointer<QObject>& earlier) { return earlier.isNull(); });
    list.objects.emplace_back(object);
    // The application runs its post routines once and forgets them; the next application needs
    // the routine again.
    if (!std::exchange(list.routineAdded, true))
        qAddPostRoutine(&deleteEndingObjects);
}

} // namespace platform
