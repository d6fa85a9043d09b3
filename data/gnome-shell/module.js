// GNOME Shell 45 and later: the shell loads extensions as ES modules.
import Gio from 'gi://Gio';
import GLib from 'gi://GLib';
import Meta from 'gi://Meta';
import Shell from 'gi://Shell';
import Clutter from 'gi://Clutter';
import * as Main from 'resource:///org/gnome/shell/ui/main.js';
import * as PointerWatcher from 'resource:///org/gnome/shell/ui/pointerWatcher.js';
import {Extension} from 'resource:///org/gnome/shell/extensions/extension.js';

@TARNWICK_CORE@

const TarnwickShell = tarnwickShell({Gio, GLib, Meta, Shell, Clutter, Main, PointerWatcher});

export default class TarnwickExtension extends Extension {
    enable() {
        this._shell = new TarnwickShell();
        this._shell.enable();
    }

    disable() {
        this._shell.disable();
        this._shell = null;
    }
}
