// The station killed at a random instant in the first 20 ms after a badge is scanned, and started
// again, over and over: after every start the invariant holds (no carcass classified without its
// labels printed or owed), and at the end every carcass offered is classified with its labels or
// unclassified and readable again.

#include "crash_fixture.h"

#include <QRandomGenerator>

#include <iostream>

using namespace cf;
using namespace cf::test;

namespace {

class RandomKill : public CrashFixture {};

constexpr int kKills = 200;

} // namespace

TEST_F(RandomKill, KilledInTheFirst20msAfterAScan)
{
    seed(kKills);
    const quint32 seedValue = qEnvironmentVariableIsSet("CF_KILL_SEED") ? quint32(qEnvironmentVariableIntValue("CF_KILL_SEED"))
                                                                        : QRandomGenerator::global()->generate();
    QRandomGenerator rng(seedValue);
    std::cout << "seed " << seedValue << " (CF_KILL_SEED repeats a run)\n";
    int classifiedAtKill = 0, violationsFound = 0;
    std::map<int, int> byMillisecond;
    for (int i = 0; i < kKills; ++i) {
        StationProcess station(store.serverName(), dir.path());
        ASSERT_FALSE(station.waitLine(QStringLiteral("ready")).isEmpty()) << i << "\n" << station.errors().toStdString();
        // After a start, what the killed process left is settled.
        const QStringList v = violations(i, true);
        violationsFound += int(v.size());
        EXPECT_TRUE(v.isEmpty()) << "after kill " << i << ":\n" << v.join(u'\n').toStdString();
        station.send(QStringLiteral("scan ") + badgeOf(kFirst + i));
        ASSERT_FALSE(station.waitLine(QStringLiteral("scanned")).isEmpty()) << station.errors().toStdString();
        const int us = int(rng.bounded(20000));
        ++byMillisecond[us / 1000];
        QThread::usleep(ulong(us));
        station.kill();
        if (isClassified(kFirst + i)) ++classifiedAtKill;
        // Even right after the kill: classified only with its labels printed or owed.
        const QStringList w = violations(i + 1, false);
        violationsFound += int(w.size());
        EXPECT_TRUE(w.isEmpty()) << "at kill " << i << " (" << us << " us):\n" << w.join(u'\n').toStdString();
    }
    // A last start settles the last kill; then every unclassified carcass is read again.
    StationProcess station(store.serverName(), dir.path());
    ASSERT_FALSE(station.waitLine(QStringLiteral("ready")).isEmpty()) << station.errors().toStdString();
    EXPECT_NONE(violations(kKills, true));
    int readAgain = 0;
    for (int i = 0; i < kKills; ++i) {
        if (isClassified(kFirst + i)) continue;
        station.send(QStringLiteral("scan ") + badgeOf(kFirst + i));
        ASSERT_FALSE(station.waitLine(QStringLiteral("done")).isEmpty()) << station.errors().toStdString();
        EXPECT_TRUE(isClassified(kFirst + i)) << badgeOf(kFirst + i).toStdString();
        ++readAgain;
    }
    EXPECT_EQ(station.finish(), 0);
    EXPECT_NONE(violations(kKills, true));
    const auto labels = printed();
    int repeated = 0;
    for (int i = 0; i < kKills; ++i) {
        const auto it = labels.find(kFirst + i);
        ASSERT_NE(it, labels.end()) << badgeOf(kFirst + i).toStdString();
        EXPECT_EQ(it->second.distinct.size(), 3);
        repeated += it->second.total - int(it->second.distinct.size());
    }
    std::cout << kKills << " kills on " << (store.backend() == Backend::SQLite ? "the embedded store" : "PostgreSQL")
              << ": " << classifiedAtKill << " classified when killed, " << readAgain
              << " unclassified and read again, " << repeated << " label(s) printed twice, " << violationsFound
              << " violations\n  kills per millisecond after the scan:";
    for (const auto &[ms, count] : byMillisecond) std::cout << ' ' << ms << ':' << count;
    std::cout << "\n";
}
