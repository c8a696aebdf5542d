// The station killed at each named point of a carcass's save, then started again: the carcass ends
// unclassified and readable again, or classified with its labels printed (the one in flight at the
// kill may repeat, and the screen says so), never classified without its labels printed or owed.
// Also: a second process with the same workstation is refused.

#include "crash_fixture.h"

#include <iostream>

using namespace cf;
using namespace cf::test;

namespace {

class StationCrash : public CrashFixture {};

struct Point {
    const char *name;
    bool classified;     // the carcass is classified once the process died there
    bool possibleRepeat; // the resume says "possível etiqueta repetida"
};

const Point kPoints[] = {
    {"before-begin", false, false},  {"before-intent", false, false}, {"before-commit", false, false},
    {"after-commit", true, false},   {"after-owed", true, true},      {"after-label-1", true, true},
    {"after-label-2", true, true},   {"after-label-3", true, false},  {"before-leave", true, false},
    {"after", true, false},
};

} // namespace

TEST_F(StationCrash, KilledAtEachPointOfTheSave)
{
    const int n = int(std::size(kPoints));
    seed(n);
    for (int i = 0; i < n; ++i) {
        const Point &pt = kPoints[i];
        const int carcass = kFirst + i;
        const QString badge = badgeOf(carcass);
        SCOPED_TRACE(pt.name);
        {
            StationProcess station(store.serverName(), dir.path(), QString::fromLatin1(pt.name));
            ASSERT_FALSE(station.waitLine(QStringLiteral("ready")).isEmpty()) << station.errors().toStdString();
            station.send(QStringLiteral("scan ") + badge);
            ASSERT_TRUE(station.killedBySignal()) << "not killed at " << pt.name << "\n" << station.errors().toStdString();
        }
        EXPECT_EQ(isClassified(carcass), pt.classified);
        // Right after the kill: classified only with its labels printed or owed (the intent counts).
        EXPECT_NONE(violations(i + 1, false));

        // Started again: the start-up settles what the dead process left.
        StationProcess station(store.serverName(), dir.path());
        ASSERT_FALSE(station.waitLine(QStringLiteral("ready")).isEmpty()) << station.errors().toStdString();
        EXPECT_NONE(violations(i + 1, true));
        const QString shown = station.errors();
        EXPECT_EQ(shown.contains(QStringLiteral("possível etiqueta repetida")), pt.possibleRepeat) << shown.toStdString();
        const auto labels = printed();
        const int total = labels.count(carcass) ? labels.at(carcass).total : 0;
        if (pt.classified) {
            // The set is complete; at most the label in flight at the kill printed twice.
            EXPECT_EQ(labels.at(carcass).distinct.size(), 3) << total;
            EXPECT_LE(total, pt.possibleRepeat ? 4 : 3);
        } else {
            // Readable again: the badge is read and saved now.
            EXPECT_EQ(total, 0);
            station.send(QStringLiteral("scan ") + badge);
            ASSERT_FALSE(station.waitLine(QStringLiteral("done")).isEmpty()) << station.errors().toStdString();
            EXPECT_TRUE(isClassified(carcass));
            EXPECT_NONE(violations(i + 1, true));
            EXPECT_EQ(printed().at(carcass).total, 3);
        }
        EXPECT_EQ(station.finish(), 0) << station.errors().toStdString();
        std::cout << pt.name << ": classified " << isClassified(carcass) << ", labels " << printed()[carcass].total
                  << (pt.possibleRepeat ? " (possible repeat said)" : "") << "\n";
    }
}

TEST_F(StationCrash, ASecondProcessOfTheSameWorkstationIsRefused)
{
    seed(2);
    StationProcess first(store.serverName(), dir.path());
    ASSERT_FALSE(first.waitLine(QStringLiteral("ready")).isEmpty()) << first.errors().toStdString();
    {
        StationProcess second(store.serverName(), dir.path());
        EXPECT_TRUE(second.waitLine(QStringLiteral("ready"), 20000).isEmpty());
        EXPECT_EQ(second.finish(), 3);
        const QString shown = second.errors();
        EXPECT_TRUE(shown.contains(QStringLiteral("A estação %1 já está aberta em outro programa deste computador (processo %2)")
                                       .arg(kStation)
                                       .arg(first.p.processId())))
            << shown.toStdString();
    }
    // The first one works on; killed, its lock goes with it and a new process opens.
    first.send(QStringLiteral("scan ") + badgeOf(kFirst));
    ASSERT_FALSE(first.waitLine(QStringLiteral("done")).isEmpty());
    first.kill();
    StationProcess third(store.serverName(), dir.path());
    ASSERT_FALSE(third.waitLine(QStringLiteral("ready")).isEmpty()) << third.errors().toStdString();
    EXPECT_EQ(third.finish(), 0);
    EXPECT_NONE(violations(1, true));
}

TEST_F(StationCrash, TheDemoReaderComesBackAfterAKill)
{
    seed(2);
    QProcess feeder;
    feeder.start(qEnvironmentVariable("CF_BUILD_DIR") + QStringLiteral("/tools/badge-feeder"),
                 {QStringLiteral("--path-file"), path(QStringLiteral("reader")), QStringLiteral("--quiet")});
    ASSERT_TRUE(feeder.waitForStarted(5000));
    for (int i = 0; i < 100 && !QFile::exists(path(QStringLiteral("reader"))); ++i) QThread::msleep(50);
    QFile f(path(QStringLiteral("reader")));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QString device = QString::fromUtf8(f.readAll()).trimmed();
    // Twice: the second station opens the reader the first one held when it was killed.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        StationProcess station(store.serverName(), dir.path(), {}, {QStringLiteral("--reader"), device});
        ASSERT_FALSE(station.waitLine(QStringLiteral("ready")).isEmpty()) << station.errors().toStdString();
        feeder.write((badgeOf(kFirst + round) + u'\n').toUtf8());
        feeder.waitForBytesWritten(1000);
        bool classified = false;
        for (int i = 0; i < 200 && !(classified = isClassified(kFirst + round)); ++i) QThread::msleep(50);
        EXPECT_TRUE(classified) << station.errors().toStdString();
        EXPECT_FALSE(station.errors().contains(QStringLiteral("exclusive"))) << station.errors().toStdString();
        station.kill();
        QThread::msleep(600); // the feeder looks at the reader every 200 ms
    }
    feeder.terminate();
    feeder.waitForFinished(5000);
    EXPECT_NONE(violations(2, false)); // the last one was killed, maybe before its labels

}
