// GNOME Shell 43 and 44: the shell loads extensions as legacy scripts.
'use strict';

const {Gio, GLib, Meta, Shell, Clutter} = imports.gi;
const Main = imports.ui.main;
const PointerWatcher = imports.ui.pointerWatcher;

@TARNWICK_CORE@

const TarnwickShell = tarnwickShell({Gio, GLib, Meta, Shell, Clutter, Main, PointerWatcher});

/* exported init */
function init() {
    return new TarnwickShell();
}
