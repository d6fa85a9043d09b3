#pragma once
// Short duration texts such as "42s", "3m 05s" and "1h 5m".

#include <QString>

QString formatDuration(double seconds);
