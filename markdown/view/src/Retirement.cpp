#include "Nodes.h"

#include <QCoreApplication>
#include <QTimer>

#include <vector>

namespace mdview::detail {

namespace {

// A slice of the destruction: short enough to pass unnoticed beside a frame.
constexpr int sliceMilliseconds = 4;

// The hosts of the GUI thread, and the nodes they retired; views live on that thread only.
struct Retirement {
    int hosts = 0;
    bool scheduled = false;
    // A stack: a node's children are taken off it and destroyed before it.
    std::vector<RenderNodePtr> nodes;

    void schedule()
    {
        if (scheduled)
            return;
        scheduled = true;
        QTimer::singleShot(0, QCoreApplication::instance(), [this] {
            scheduled = false;
            if (destroySome(QDeadlineTimer(sliceMilliseconds)))
                schedule();
        });
    }

    // Destroys until the deadline; true while some are left.
    bool destroySome(const QDeadlineTimer& deadline)
    {
        while (!nodes.empty() && !deadline.hasExpired()) {
            RenderNode& node = *nodes.back();
            if (!node.children().empty())
                nodes.push_back(node.takeChild(node.children().size() - 1));
            else if (node.shed(deadline))
                nodes.pop_back();
        }
        return !nodes.empty();
    }
};

Retirement& retirement()
{
    static Retirement shared;
    return shared;
}

} // namespace

void retire(RenderNodePtr node)
{
    Retirement& shared = retirement();
    if (!node || shared.hosts == 0 || !QCoreApplication::instance())
        return; // destroyed here
    shared.nodes.push_back(std::move(node));
    shared.schedule();
}

void hostCreated()
{
    ++retirement().hosts;
}

void hostDestroyed()
{
    Retirement& shared = retirement();
    if (--shared.hosts == 0)
        shared.destroySome(QDeadlineTimer(QDeadlineTimer::Forever));
}

} // namespace mdview::detail
