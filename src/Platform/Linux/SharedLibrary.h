#pragma once
// SharedLibrary: a system library opened when it is first needed rather than
// linked in. Sound and the keyring are used by few runs, and a library linked
// in costs the resident process its pages (and those of everything it links)
// from the start. The library stays loaded until the process ends: libraries
// built on GLib register types that cannot be taken back.

#include <dlfcn.h>

class SharedLibrary {
public:
    explicit SharedLibrary(const char *soname)
        : m_handle(::dlopen(soname, RTLD_NOW | RTLD_LOCAL))
    {
    }

    bool loaded() const { return m_handle != nullptr; }

    // The function of that name, typed as declared by the library's header
    // (pass decltype(&function)); null when it is not there.
    template <typename Function> Function resolve(const char *name) const
    {
        return m_handle ? reinterpret_cast<Function>(::dlsym(m_handle, name)) : nullptr;
    }

private:
    void *m_handle;
};
