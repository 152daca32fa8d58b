#pragma once
#include <cstdio>
#include <QString>

// One line on standard error, "zksim: TEXT", for the tests and whoever runs the simulator.
inline void note(const QString& text)
{
    std::fprintf(stderr, "zksim: %s\n", qPrintable(text));
}
