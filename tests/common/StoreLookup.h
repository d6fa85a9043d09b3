#pragma once
// Reading the store's event list in tests.

#include "Model/BrellState.h"

// The event with this id, or an empty event (no id) when there is none.
inline BrellEvent eventById(const BrellState &state, const QString &id)
{
    for (const BrellEvent &e : state.events()) {
        if (e.id == id)
            return e;
    }
    return {};
}
