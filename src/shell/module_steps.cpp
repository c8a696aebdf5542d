/*
 * Keeps two process-wide lists of named callbacks and runs them in registration order, turning
 * exceptions into reports so that one failure does not stop the rest. Load steps carry a done flag
 * that lasts until the unload steps run, which lets runLoadSteps be called repeatedly.
 */
#include "shell/module_steps.h"

#include "db/errors.h"

#include <vector>

namespace cf::shell {

namespace {

struct LoadStep {
    QString name;
    std::function<void()> run;
    bool needsWidgets = false;
    bool done = false;
};
struct UnloadStep {
    QString name;
    std::function<void()> run;
};

std::vector<LoadStep> &loadSteps()
{
    static std::vector<LoadStep> steps;
    return steps;
}
std::vector<UnloadStep> &unloadSteps()
{
    static std::vector<UnloadStep> steps;
    return steps;
}

void runGuarded(const QString &name, const std::function<void()> &fn,
                const std::function<void(const QString &, const QString &)> &report)
{
    try {
        fn();
    } catch (const std::exception &e) {
        if (report) report(name, QString::fromUtf8(e.what()));
    } catch (...) {
        if (report) report(name, QStringLiteral("unknown error"));
    }
}

} // namespace

void registerLoadStep(const QString &name, std::function<void()> step, bool needsWidgets)
{
    loadSteps().push_back({name, std::move(step), needsWidgets, false});
}

void registerUnloadStep(const QString &name, std::function<void()> step)
{
    unloadSteps().push_back({name, std::move(step)});
}

void runLoadSteps(bool widgetsAvailable, const std::function<void(const QString &, const QString &)> &report)
{
    for (auto &step : loadSteps()) {
        // A widget step skipped here stays pending: with steps A, B (widgets) and C, a call
        // without a display runs A and C, and a later call with one runs only B.
        if (step.done || (step.needsWidgets && !widgetsAvailable)) continue;
        // Set before the call, so a step that throws is not retried until runUnloadSteps resets
        // the flags.
        step.done = true;
        runGuarded(step.name, step.run, report);
    }
}

void runUnloadSteps(const std::function<void(const QString &, const QString &)> &report)
{
    for (auto &step : unloadSteps()) runGuarded(step.name, step.run, report);
    for (auto &step : loadSteps()) step.done = false;
}

void clearSteps()
{
    loadSteps().clear();
    unloadSteps().clear();
}

} // namespace cf::shell
