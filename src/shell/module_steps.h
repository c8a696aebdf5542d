#pragma once
// What the module does when the library is loaded and at LibExit, as a list of steps that
// other units add to (the lookup forms, for instance). Load steps run in registration order;
// unload steps run in registration order at LibExit, before the data module is released.
// Load steps may run while the library is still being loaded, before other files' namespace-scope
// objects are initialised: what they reach must use function-local statics or constant data.

#include <QString>
#include <functional>

namespace cf::shell {

// needsWidgets: the step creates widgets, so it runs only once the module's application
// object exists (at load when a display is available, or at the first export that has one).
void registerLoadStep(const QString &name, std::function<void()> step, bool needsWidgets = false);
void registerUnloadStep(const QString &name, std::function<void()> step);

// Runs the load steps that have not run yet; those needing widgets only when widgetsAvailable.
// A failing step is reported through report (name, message) and the others still run.
void runLoadSteps(bool widgetsAvailable, const std::function<void(const QString &, const QString &)> &report = {});
// Runs every unload step (each copes with its load step not having run, e.g. without a display),
// then forgets which load steps ran. Failures are reported and the others still run.
void runUnloadSteps(const std::function<void(const QString &, const QString &)> &report = {});
// Drops every registered step (tests).
void clearSteps();

} // namespace cf::shell

namespace cf::shell {
// The library's own list of steps (plugin_steps.cpp); called once before the load step.
void registerModuleSteps();
} // namespace cf::shell
