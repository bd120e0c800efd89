// Without the test main's application: these tests make and end their own.
#include "platform/MainThread.h"
#include "testsupport/QtPrinting.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <memory>

namespace {

// A named object that notes, as it goes, whether the application was still whole.
QObject* watched(const char* name, QStringList& ended)
{
    auto* object = new QObject;
    QObject::connect(object, &QObject::destroyed, [name, &ended] {
        ended.append(QString::fromLatin1(name)
                     + (QCoreApplication::instance() ? QString() : QStringLiteral(" after the application")));
    });
    return object;
}

} // namespace

TEST(ApplicationEnd, RegisteredObjectsGoFirstInReverseOrderWithEveryApplication)
{
    int argc = 1;
    char name[] = "application_end_test";
    char* argv[] = {name, nullptr};
    QStringList ended;

    auto application = std::make_unique<QCoreApplication>(argc, argv);
    QObject* first = watched("first", ended);
    QObject* deletedEarlier = watched("deleted earlier", ended);
    QObject* second = watched("second", ended);
    for (QObject* object : {first, deletedEarlier, second})
        platform::deleteBeforeApplicationEnds(object);
    delete deletedEarlier;
    ended.clear();
    application.reset();
    EXPECT_EQ(ended, QStringList({QStringLiteral("second"), QStringLiteral("first")}));

    // The next application deletes what is registered during its life, too.
    application = std::make_unique<QCoreApplication>(argc, argv);
    platform::deleteBeforeApplicationEnds(watched("third", ended));
    ended.clear();
    application.reset();
    EXPECT_EQ(ended, QStringList({QStringLiteral("third")}));
}
