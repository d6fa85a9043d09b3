#pragma once
// The application's entry point inside its library, loaded by the process entry.

extern "C" __attribute__((visibility("default"))) int tarnwick_application_main(int argc, char **argv);

class QCoreApplication;

// SIGTERM and SIGINT end the application's event loop, so that everything
// closes in order; false when they cannot be watched.
bool quitOnSignals(QCoreApplication &app);
