#pragma once
// Years of a plant's history added to a demo store, as its tables hold them after that many working
// days: per day 1,500 carcasses over three companies (15 purchase orders, 30 lots of 50), each
// classified and labelled and paired with its own complete weighing, about 100 quality occurrences
// and a second copy for one carcass in 50. Today gets a whole day for company 1: the demo's 150
// carcasses and as many more (with their weighings) as dayCarcasses asks.

#include "db/database.h"

#include <QDate>

namespace cf::bench {

struct HistoryOptions {
    int days = 600;
    int carcassesPerDay = 1500;
    int dayCarcasses = 1500; // today's carcasses of company 1 (the demo holds 150 of them)
    QDate today;
    bool analyze = true; // false: the store keeps the statistics it had (the demo's)
};

// Adds the history on an open connection (the store's owner); ends with the planner's statistics
// (unless analyze is false). With days 0 only today's carcasses are added.
void addHistory(Database &db, const HistoryOptions &o);

} // namespace cf::bench
